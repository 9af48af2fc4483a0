#include "platform/log_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <ext/stdio_filebuf.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace core::platform {

namespace {

// An output stream that owns its descriptor; opened here so that it is close-on-exec from
// the start, which a std::ofstream cannot be.
class DescriptorStream : public std::ostream {
  public:
    explicit DescriptorStream(int fd) : std::ostream(nullptr), buffer_(fd, std::ios::out) {
        rdbuf(&buffer_);
    }
    // False when the descriptor could not be taken; it is then still the caller's.
    bool is_open() const { return buffer_.is_open(); }

  private:
    __gnu_cxx::stdio_filebuf<char> buffer_;
};

}  // namespace

util::Result<void> keep_previous_log(const std::filesystem::path& current,
                                     const std::filesystem::path& previous) {
    if (::rename(current.c_str(), previous.c_str()) != 0 && errno != ENOENT) {
        return util::Error::text(std::system_category().message(errno));
    }
    return util::Ok();
}

std::unique_ptr<std::ostream> open_log_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        return nullptr;
    }
    auto stream = std::make_unique<DescriptorStream>(fd);
    if (!stream->is_open()) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return nullptr;
    }
    return stream;
}

}  // namespace core::platform
