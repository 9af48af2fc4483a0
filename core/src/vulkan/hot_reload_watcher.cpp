/*
 * Polls shader folders by modification time and turns edits into pairs of old and new SPIR-V for
 * the sink. start() sets the baseline that poll() compares with: times_ holds the last seen time
 * of each file, current_ the last known bytes of each stage source. A pass goes from changed files
 * to the stage sources that are or include them, compiles those, and drops results equal to the
 * known bytes. The members are used without locking, so start() and the passes must not overlap.
 */
#include "vulkan/hot_reload_watcher.h"

#include "platform/path_text.h"
#include "util/log.h"
#include "vulkan/hot_reload_sources.h"
#include "vulkan/hot_reload_text.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>

namespace core::vulkan {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "core::base::hot_reload";
constexpr std::chrono::milliseconds kSettle{150};

std::optional<fs::file_time_type> modified_at(const fs::path& file) {
    std::error_code ec;
    const fs::file_time_type time = fs::last_write_time(file, ec);
    if (ec) {
        return std::nullopt;
    }
    return time;
}

// Null means the file could not be opened or read; an empty file gives a non-null, empty vector.
util::SharedBytes read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return nullptr;
    }
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    if (in.bad()) {
        return nullptr;
    }
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

bool is_stage(const fs::path& file) {
    return shader_file_kind(file) == ShaderFileKind::Stage;
}

}  // namespace

ShaderWatcher::ShaderWatcher(std::vector<fs::path> folders, ShaderReloadSink reload,
                             ShaderCompiler compile, Pause pause, CompiledPath compiled_path)
    : folders_(std::move(folders)),
      reload_(std::move(reload)),
      compile_(std::move(compile)),
      pause_(std::move(pause)),
      compiled_path_(std::move(compiled_path)) {}

// Run this before the first poll(): with times_ empty, a pass would take every listed file for a
// changed one.
void ShaderWatcher::start() {
    const std::vector<fs::path> listed = list_shader_sources(folders_);
    // Times are recorded before the compiled bytes are read, so a source saved in between still
    // differs at the next poll().
    record_times(listed);
    for (const fs::path& source : listed) {
        if (!is_stage(source)) {
            continue;
        }
        // A source whose compiled file can't be read gets no entry in current_. Entries are
        // therefore never null, and poll() can tell that it has no old bytes for such a source.
        if (util::SharedBytes bytes = read_bytes(compiled_path_(source))) {
            current_[source] = std::move(bytes);
        }
    }
    KLOG_INFO(kTarget, "shader hot reload watching {} file(s) in {} dir(s)", times_.size(),
              folders_.size());
}

void ShaderWatcher::record_times(const std::vector<fs::path>& listed) {
    for (const fs::path& file : listed) {
        if (std::optional<fs::file_time_type> time = modified_at(file)) {
            times_[file] = *time;
        }
    }
}

// Matches in two ways, because the paths come in two forms: a stage source is compared as listed,
// while its includes are compared in the canonical form that scan_shader_includes produces.
// Without canonical_changed, a folder given as a relative path or through a symbolic link would
// never match an include.
std::vector<fs::path> ShaderWatcher::affected_sources(const std::vector<fs::path>& listed,
                                                      const std::vector<fs::path>& changed) const {
    std::vector<fs::path> canonical_changed;
    for (const fs::path& file : changed) {
        std::error_code ec;
        fs::path canonical = fs::canonical(file, ec);
        canonical_changed.push_back(ec ? file : std::move(canonical));
    }
    const auto was_changed = [](const std::vector<fs::path>& among, const fs::path& file) {
        return std::find(among.begin(), among.end(), file) != among.end();
    };

    std::vector<fs::path> affected;
    for (const fs::path& source : listed) {
        if (!is_stage(source)) {
            continue;
        }
        bool hit = was_changed(changed, source);
        if (!hit) {
            // The includes are read afresh each time, so an #include line added or removed by the
            // edit itself already counts.
            std::vector<fs::path> includes;
            scan_shader_includes(source, folders_, includes);
            hit = std::any_of(includes.begin(), includes.end(), [&](const fs::path& include) {
                return was_changed(canonical_changed, include);
            });
        }
        if (hit) {
            affected.push_back(source);
        }
    }
    // Sorting gives a compile order independent of the directory listing, and brings together the
    // duplicates that arise when a folder is named twice, so that unique can drop them.
    std::sort(affected.begin(), affected.end());
    affected.erase(std::unique(affected.begin(), affected.end()), affected.end());
    return affected;
}

void ShaderWatcher::poll() {
    const std::vector<fs::path> listed = list_shader_sources(folders_);
    std::vector<fs::path> changed;
    for (const fs::path& file : listed) {
        const std::optional<fs::file_time_type> time = modified_at(file);
        if (!time) {
            continue;
        }
        const auto known = times_.find(file);
        // A different time counts as a change even if it is older, as when a backup copy is put
        // back. A file not seen before counts too.
        if (known == times_.end() || known->second != *time) {
            changed.push_back(file);
            times_[file] = *time;
        }
    }
    if (changed.empty()) {
        return;
    }
    KLOG_INFO(kTarget, "shader sources changed: {}", quoted_path_list(changed));

    // Editors save in several steps; what they do meanwhile belongs to this pass.
    pause_(kSettle);
    record_times(listed);

    std::vector<std::pair<fs::path, util::SharedBytes>> results;
    bool failed = false;
    for (const fs::path& source : affected_sources(listed, changed)) {
        auto compiled = compile_(source);
        if (!compiled.ok()) {
            KLOG_ERROR(kTarget, "shader {} failed to compile, keeping the running version:\n{}",
                       platform::path_to_utf8(source), compiled.error().message());
            failed = true;
            continue;
        }
        // Compares contents, not pointers: an edit that leaves the SPIR-V the same, such as one to
        // a comment, needs no pipeline rebuilt.
        const auto known = current_.find(source);
        if (known != current_.end() && known->second && *known->second == *compiled) {
            continue;
        }
        results.emplace_back(
            source, std::make_shared<const std::vector<std::uint8_t>>(std::move(compiled).value()));
    }
    if (failed) {
        return;
    }
    for (auto& [source, bytes] : results) {
        const auto known = current_.find(source);
        // The sink takes the old bytes along with the new, so a source without an entry is only
        // recorded here; its next differing result can be handed on.
        if (known != current_.end()) {
            KLOG_INFO(kTarget, "shader {} recompiled ({} -> {} bytes)",
                      platform::path_to_utf8(source), known->second->size(), bytes->size());
            reload_(known->second, bytes);
        }
        // Comes after the sink call, since known->second refers to this same entry and must still
        // hold the old bytes there.
        current_[source] = std::move(bytes);
    }
}

}  // namespace core::vulkan
