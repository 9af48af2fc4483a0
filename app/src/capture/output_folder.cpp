/*
 * Checks an output folder by using it: the folder is created if needed, then a small file is made
 * in it and removed.
 */
#include "capture/output_folder.h"

#include <fmt/format.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "platform/path_text.h"
#include "platform/process.h"

namespace drelvane::capture {

core::util::Result<void> prepare_output_folder(const std::filesystem::path& folder) {
    const auto unusable = [&](const std::string& why) {
        return core::util::Error::text(fmt::format("Unusable --output-dir '{}': {}",
                                                   core::platform::path_to_utf8(folder), why));
    };
    std::error_code ec;
    if (std::filesystem::exists(folder, ec) && !std::filesystem::is_directory(folder, ec)) {
        return unusable("it is not a folder");
    }
    std::filesystem::create_directories(folder, ec);
    // The folder's presence decides, not the error code, which only supplies the reason.
    if (!std::filesystem::is_directory(folder)) {
        return unusable("cannot create it: " + (ec ? ec.message() : std::string("refused")));
    }
    // A probe file of this process's own, removed again at once.
    const std::filesystem::path probe =
        folder / fmt::format(".drelvane-probe-{}", core::platform::process_id());
    // Cleared so that a failure left over from an earlier call is not reported as the reason here.
    errno = 0;
    {
        // The inner block closes the file before the removal below, since Windows refuses to
        // delete a file that is open this way.
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        if (!out) {
            const int error = errno;
            return unusable("cannot write into it: " + (error != 0
                                                            ? std::generic_category().message(error)
                                                            : std::string("refused")));
        }
    }
    // A failed removal is ignored; the folder has already proved writable.
    std::filesystem::remove(probe, ec);
    return core::util::Ok();
}

}  // namespace drelvane::capture
