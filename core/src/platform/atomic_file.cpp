/*
 * Replaces a file so that readers find either the old content or the new, never a part. The
 * target's links are resolved first, the bytes go to a temporary beside the real file, and a
 * rename puts it in place. The temporary's name carries the process and thread ids, which lets a
 * later save recognise and delete those left by processes that have ended. That cleanup runs only
 * after a successful save, and its errors do not reach the caller.
 */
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

struct Temporary {
    // A view into the text given to parse_temporary, valid only as long as that text.
    std::string_view name;  // of the file it was written for
    std::uint32_t pid = 0;
};

// "<name>.<pid>-<tid>.partial" taken apart, or none for any other file name.
std::optional<Temporary> parse_temporary(std::string_view file) {
    if (!file.ends_with(kTempSuffix)) {
        return std::nullopt;
    }
    file.remove_suffix(kTempSuffix.size());
    // The last dot is the divider, since the target's own name may contain dots:
    // "a.json.412-7.partial" gives the name "a.json" and the pid 412.
    const std::size_t dot = file.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    const std::string_view ids = file.substr(dot + 1);
    const std::size_t dash = ids.find('-');
    // Both ids must be present and the part after the dash all digits; the pid's digits are
    // checked by the conversion below.
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == ids.size() ||
        ids.substr(dash + 1).find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    std::uint32_t pid = 0;
    const auto [end, error] = std::from_chars(ids.data(), ids.data() + dash, pid);
    // from_chars stops at the first character that is no digit, so the end must be the dash; a pid
    // too large for 32 bits is an error.
    if (error != std::errc() || end != ids.data() + dash) {
        return std::nullopt;
    }
    return Temporary{file.substr(0, dot), pid};
}

// The temporaries of `target` that saves killed before their rename left.
void remove_abandoned_temporaries(const fs::path& target) {
    const std::string name = path_to_utf8(target.filename());
    // A bare file name has an empty parent, which cannot be listed, so the current folder stands
    // in.
    remove_abandoned_files(target.has_parent_path() ? target.parent_path() : fs::path("."),
                           [&name](std::string_view file) -> std::optional<std::uint32_t> {
                               const auto temporary = parse_temporary(file);
                               // Temporaries of other targets in the same folder are left to the
                               // saves of those targets.
                               if (!temporary || temporary->name != name) {
                                   return std::nullopt;
                               }
                               return temporary->pid;
                           });
}

}  // namespace

std::optional<std::uint32_t> temporary_owner(std::string_view file_name) {
    const auto temporary = parse_temporary(file_name);
    return temporary ? std::optional(temporary->pid) : std::nullopt;
}

void remove_abandoned_files(const fs::path& folder, const FileOwner& owner) {
    std::error_code ec;
    // A folder that cannot be opened, or an error on the way, ends the walk quietly and leaves the
    // remaining files.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code status_error;
        // symlink_status does not follow links, so a link is skipped even when it leads to a
        // regular file, as is an entry whose status cannot be read.
        if (it->symlink_status(status_error).type() != fs::file_type::regular) {
            continue;
        }
        const auto pid = owner(path_to_utf8(it->path().filename()));
        // This process's own files are spared because another thread may be writing one. If a dead
        // owner's pid is in use again, the file stays.
        if (pid && *pid != process_id() && !process_alive(*pid)) {
            remove_file_quietly(it->path());
        }
    }
}

util::Result<fs::path> replaceable_target(const fs::path& path) {
    fs::path current = path;
    // The limit is inclusive: after 40 links followed, the path they lead to is still inspected.
    for (int links = 0; links <= kMaxLinks; ++links) {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(current, ec);
        // A missing file may also set ec, but it is a valid target, so that case passes on to the
        // switch.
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
                // A relative link counts from the folder that holds it: /a/cfg pointing to
                // ../b/real becomes /a/../b/real.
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
    // Appends to the file name, so the temporary shares the target's folder and the rename stays
    // within one file system. The thread id keeps two threads saving the same target apart.
    temp += fmt::format(".{}-{}{}", process_id(), thread_id(), kTempSuffix);
    return temp;
}

util::Result<void> write_file_atomically(const fs::path& target, std::span<const std::byte> bytes,
                                         const fs::path& temp) {
    // Renaming onto a link would replace the link itself; resolving it first keeps the link and
    // replaces the file behind it.
    KTRY_ASSIGN(const fs::path file, replaceable_target(target));
    const fs::path partial = temp.empty() ? temporary_path_for(file) : temp;
    auto result = write_file_durably(partial, bytes);
    // The rename comes only after the complete write succeeded; otherwise a partial file could
    // take the target's place.
    if (result.ok()) {
        result = replace_file(partial, file);
    }
    if (!result.ok()) {
        // Covers a failed write as well as a failed rename, and the first error is the one
        // returned.
        remove_file_quietly(partial);
        return result;
    }
    remove_abandoned_temporaries(file);
    return result;
}

}  // namespace core::platform
