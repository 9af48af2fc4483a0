#include "platform/regular_file.h"

#include "platform/path_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

// The back ends (linux/, win32/) open, read and close the file; the rest is shared.

namespace core::platform {

namespace {

constexpr std::size_t kChunk = 16 * 1024;

util::Error too_large(const std::filesystem::path& path, std::size_t max_bytes) {
    return util::Error::text(
        fmt::format("Cannot read {}: more than {} bytes", path_to_utf8(path), max_bytes));
}

}  // namespace

RegularFile::RegularFile(RegularFile&& other) noexcept
    : path_(std::move(other.path_)),
      handle_(std::exchange(other.handle_, kNoHandle)),
      size_(other.size_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        close();
        path_ = std::move(other.path_);
        handle_ = std::exchange(other.handle_, kNoHandle);
        size_ = other.size_;
    }
    return *this;
}

RegularFile::~RegularFile() {
    close();
}

util::Result<std::string> read_regular_file(const std::filesystem::path& path,
                                            std::size_t max_bytes) {
    KTRY_ASSIGN(RegularFile file, RegularFile::open(path));
    if (file.size() > max_bytes) {
        return too_large(path, max_bytes);
    }
    // The size may be stale or, for some kernel files, 0: the read goes to the real end, one
    // byte past the limit at most.
    std::string text;
    while (text.size() <= max_bytes) {
        const std::size_t at = text.size();
        text.resize(at + std::min(kChunk, max_bytes + 1 - at));
        KTRY_ASSIGN(const std::size_t got,
                    file.read(std::as_writable_bytes(std::span(text).subspan(at))));
        text.resize(at + got);
        if (got == 0) {
            return text;
        }
    }
    return too_large(path, max_bytes);
}

}  // namespace core::platform
