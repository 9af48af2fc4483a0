/*
 * Names the partial files results are written to, reads the owning process back out of such a
 * name, and uses that to clear leftovers from a folder. The naming and the parsing must change
 * together.
 */
#include "capture/partial_file.h"

#include <fmt/format.h>

#include <charconv>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/path_text.h"
#include "platform/process.h"

namespace drelvane::capture {

namespace {

constexpr std::string_view kPartial = ".partial-";

}  // namespace

std::filesystem::path partial_path_for(const std::filesystem::path& path) {
    // For process 42, out/clip.mp4 becomes out/clip.partial-42.mp4.
    return path.parent_path() / fmt::format("{}{}{}{}", core::platform::path_to_utf8(path.stem()),
                                            kPartial, core::platform::process_id(),
                                            core::platform::path_to_utf8(path.extension()));
}

std::optional<std::uint32_t> partial_owner(std::string_view file_name) {
    // The last marker counts, so a stem may contain the marker itself; a name that starts with its
    // only marker has no stem and is rejected.
    const std::size_t at = file_name.rfind(kPartial);
    if (at == std::string_view::npos || at == 0) {
        return std::nullopt;
    }
    const std::string_view rest = file_name.substr(at + kPartial.size());
    std::uint32_t pid = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    // Missing digits and a number too large for 32 bits both end here.
    if (error != std::errc() || end == rest.data()) {
        return std::nullopt;
    }
    // Nothing or one extension follows the number.
    const std::string_view extension(end,
                                     static_cast<std::size_t>(rest.data() + rest.size() - end));
    // After the number, ".mp4" passes, while "." alone, "x" and ".tar.gz" do not.
    if (!extension.empty() && (extension.size() == 1 || extension[0] != '.' ||
                               extension.find('.', 1) != std::string_view::npos)) {
        return std::nullopt;
    }
    return pid;
}

void remove_stale_partials(const std::filesystem::path& folder) {
    // A bare file name has an empty parent path, which stands for the current folder.
    core::platform::remove_abandoned_files(
        folder.empty() ? std::filesystem::path(".") : folder, [](std::string_view file) {
            // The image writer saves a partial file through a temporary of its own.
            const auto owner = partial_owner(file);
            return owner ? owner : core::platform::temporary_owner(file);
        });
}

}  // namespace drelvane::capture
