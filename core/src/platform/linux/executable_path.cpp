/*
 * Finds the running executable by reading the /proc/self/exe link, growing the buffer until the
 * target fits.
 */
#include "platform/executable_path.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace core::platform {

util::Result<std::filesystem::path> executable_path() {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return util::Error::text("readlink /proc/self/exe: " +
                                     std::error_code(errno, std::generic_category()).message());
        }
        // A full buffer may mean a cut-off path: try again with more room.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            // readlink adds no terminating NUL, so the returned length alone marks the end.
            buffer.resize(static_cast<std::size_t>(length));
            return std::filesystem::path(std::move(buffer));
        }
        // A path of exactly 256 bytes also lands here and is read again with 512.
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace core::platform
