#pragma once

#include <ext/stdio_filebuf.h>

#include <ostream>

namespace core::platform {

// An output stream over a C runtime descriptor that it owns: the log file is opened by hand
// so that no program we start inherits it, which a std::ofstream cannot promise.
class DescriptorStream : public std::ostream {
  public:
    explicit DescriptorStream(int fd)
        : std::ostream(nullptr), buffer_(fd, std::ios::out | std::ios::binary) {
        rdbuf(&buffer_);
    }
    // False when the descriptor could not be taken; it is then still the caller's.
    bool is_open() const { return buffer_.is_open(); }

  private:
    __gnu_cxx::stdio_filebuf<char> buffer_;
};

}  // namespace core::platform
