#include "platform/atomic_file.h"

#include "platform/atomic_file_steps.h"
#include "platform/path_text.h"
#include "platform/process.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace core::platform {

namespace fs = std::filesystem;

namespace {

// As many links as Linux follows in one path before it reports a loop.
constexpr int kMaxLinks = 40;

constexpr std::string_view kTempSuffix = ".partial";

// The process id of a temporary of `name` ("<name>.<pid>-<tid>.partial"), or none for any other
// file name.
std::optional<std::uint32_t> temporary_owner(std::string_view file, std::string_view name) {
    if (!file.starts_with(name) || file.size() <= name.size() || file[name.size()] != '.' ||
        !file.ends_with(kTempSuffix)) {
        return std::nullopt;
    }
    std::string_view ids = file.substr(name.size() + 1);
    ids.remove_suffix(kTempSuffix.size());
    const std::size_t dash = ids.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == ids.size() ||
        ids.substr(dash + 1).find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::uint32_t pid = 0;
    const auto [end, error] = std::from_chars(ids.data(), ids.data() + dash, pid);
    if (error != std::errc() || end != ids.data() + dash) {
        return std::nullopt;
    }
    return pid;
}

// A save killed between writing and renaming leaves its temporary; once its process is gone
// nobody else will take it away.
void remove_abandoned_temporaries(const fs::path& target) {
    const std::string name = path_to_utf8(target.filename());
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto owner = temporary_owner(path_to_utf8(it->path().filename()), name);
        if (owner && *owner != process_id() && !process_alive(*owner)) {
            remove_file_quietly(it->path());
        }
    }
}

}  // namespace

util::Result<fs::path> replaceable_target(const fs::path& path) {
    fs::path current = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(current, ec);
        if (ec && status.type() != fs::file_type::not_found) {
            return util::Error::text(
                fmt::format("Cannot inspect {}: {}", path_to_utf8(current), ec.message()));
        }
        switch (status.type()) {
            case fs::file_type::not_found:
            case fs::file_type::regular:
                return current;
            case fs::file_type::symlink: {
                const fs::path next = fs::read_symlink(current, ec);
                if (ec) {
                    return util::Error::text(fmt::format("Cannot read the link {}: {}",
                                                         path_to_utf8(current), ec.message()));
                }
                current = next.is_absolute() ? next : current.parent_path() / next;
                break;
            }
            default:
                if (current == path) {
                    return util::Error::text(
                        fmt::format("Cannot replace {}: not a regular file", path_to_utf8(path)));
                }
                return util::Error::text(
                    fmt::format("Cannot replace {}: its link leads to {}, not a regular file",
                                path_to_utf8(path), path_to_utf8(current)));
        }
    }
    return util::Error::text(
        fmt::format("Cannot replace {}: {}", path_to_utf8(path),
                    std::make_error_code(std::errc::too_many_symbolic_link_levels).message()));
}

fs::path temporary_path_for(const fs::path& target) {
    fs::path temp = target;
    temp += fmt::format(".{}-{}{}", process_id(), thread_id(), kTempSuffix);
    return temp;
}

util::Result<void> write_file_atomically(const fs::path& target, std::span<const std::byte> bytes,
                                         const fs::path& temp) {
    KTRY_ASSIGN(const fs::path file, replaceable_target(target));
    const fs::path partial = temp.empty() ? temporary_path_for(file) : temp;
    auto result = write_file_durably(partial, bytes);
    if (result.ok()) {
        result = replace_file(partial, file);
    }
    if (!result.ok()) {
        remove_file_quietly(partial);
        return result;
    }
    remove_abandoned_temporaries(file);
    return result;
}

}  // namespace core::platform
