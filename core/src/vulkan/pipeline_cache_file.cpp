/*
 * Reads a pipeline cache file only when its header fits the GPU and driver, and replaces it
 * through a locked temporary file. A write runs from begin(), which takes the lock, to commit(),
 * which writes and renames. A held lock marks the write as pending: once a move or a commit has
 * emptied `lock_`, the object has nothing left to clean up.
 */
#include "vulkan/pipeline_cache_file.h"

#include "platform/atomic_file.h"
#include "platform/path_text.h"
#include "platform/regular_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

namespace core::vulkan {

namespace fs = std::filesystem;

namespace {

// Assembled byte by byte, so the host's byte order and alignment don't matter: 20 00 00 00 in hex
// gives 32. The caller makes sure that four bytes exist at `offset`.
std::uint32_t read_u32_le(std::span<const std::uint8_t> data, std::size_t offset) {
    const std::uint8_t* b = data.data() + offset;
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

}  // namespace

bool pipeline_cache_data_matches(std::span<const std::uint8_t> data,
                                 const VkPhysicalDeviceProperties& properties) {
    // Covers every read below: the last field, the UUID, starts at 16 and is 16 bytes long, which
    // ends exactly at 32.
    if (data.size() < kPipelineCacheHeaderSize) {
        return false;
    }
    return read_u32_le(data, 0) >= kPipelineCacheHeaderSize &&
           read_u32_le(data, 4) == VK_PIPELINE_CACHE_HEADER_VERSION_ONE &&
           read_u32_le(data, 8) == properties.vendorID &&
           read_u32_le(data, 12) == properties.deviceID &&
           std::memcmp(data.data() + 16, properties.pipelineCacheUUID, VK_UUID_SIZE) == 0;
}

util::Result<std::vector<std::uint8_t>> read_pipeline_cache_file(
    const fs::path& path, const VkPhysicalDeviceProperties& properties) {
    KTRY_ASSIGN(platform::RegularFile file, platform::RegularFile::open(path));
    const auto refused = [&](std::string_view why) {
        return util::Error::text(
            fmt::format("Pipeline cache {} not used: {}", platform::path_to_utf8(path), why));
    };
    if (file.size() < kPipelineCacheHeaderSize) {
        return refused("shorter than its header");
    }
    if (file.size() > kPipelineCacheFileLimit) {
        return refused(fmt::format("more than {} bytes", kPipelineCacheFileLimit));
    }
    // The header alone decides, so a foreign file costs 32 bytes of reading.
    std::vector<std::uint8_t> data(kPipelineCacheHeaderSize);
    KTRY_ASSIGN(const std::size_t header, file.read(std::as_writable_bytes(std::span(data))));
    // The size was checked above, but the read itself may still deliver less, and the header check
    // needs all 32 bytes.
    if (header < kPipelineCacheHeaderSize) {
        return refused("shorter than its header");
    }
    if (!pipeline_cache_data_matches(data, properties)) {
        return refused("made for another GPU or driver");
    }
    // The size it had when opened, never more than the limit.
    data.resize(static_cast<std::size_t>(file.size()));
    // Continues behind the header. For a file of 1000 bytes the span has room for 968; if only 900
    // arrive, the result is cut to 932, so no zero filling is passed off as cache data.
    KTRY_ASSIGN(const std::size_t rest,
                file.read(std::as_writable_bytes(std::span(data).subspan(header))));
    data.resize(header + rest);
    return data;
}

fs::path partial_path_for(const fs::path& path) {
    // Targets in one folder that differ only in their extension share this path, and with it the
    // lock.
    return fs::path(path).replace_extension("partial");
}

std::optional<CacheFileWrite> CacheFileWrite::begin(const fs::path& path) {
    if (path.has_parent_path()) {
        std::error_code ignored;
        fs::create_directories(path.parent_path(), ignored);
    }
    // A linked file stays linked; what is not a regular file is never replaced.
    auto target = platform::replaceable_target(path);
    if (!target.ok()) {
        return std::nullopt;
    }
    // Locked beside the resolved target, not beside a link to it, so the later rename stays within
    // one folder. An error and an empty result, meaning the lock is taken, both end the save here.
    auto lock = platform::FileLock::try_lock(partial_path_for(*target));
    if (!lock.ok() || !lock->has_value()) {
        return std::nullopt;
    }
    return CacheFileWrite(std::move(**lock), std::move(target).value());
}

CacheFileWrite::CacheFileWrite(CacheFileWrite&& other) noexcept
    : lock_(std::move(other.lock_)), target_(std::move(other.target_)) {
    // A moved-from optional still holds a value; without the reset the source's destructor would
    // try to remove the temporary file of the new owner.
    other.lock_.reset();
}

CacheFileWrite& CacheFileWrite::operator=(CacheFileWrite&& other) noexcept {
    if (this != &other) {
        // A write still pending in this object is given up, with its temporary file, before the
        // other one is taken over.
        abandon();
        lock_ = std::move(other.lock_);
        other.lock_.reset();
        target_ = std::move(other.target_);
    }
    return *this;
}

CacheFileWrite::~CacheFileWrite() {
    abandon();
}

void CacheFileWrite::abandon() noexcept {
    if (lock_.has_value()) {
        // Still under the lock, so the file at the temporary path is this save's own.
        (void)lock_->remove();
        lock_.reset();
    }
}

bool CacheFileWrite::commit(std::span<const std::uint8_t> bytes) && {
    if (!lock_.has_value()) {
        return false;
    }
    // The rename is tried only after a complete write, so a partial file never reaches the target.
    if (!lock_->write_all(std::as_bytes(bytes)).ok() || !lock_->rename_to(target_).ok()) {
        abandon();
        return false;
    }
    lock_.reset();  // unlocks the file that is now the target
    return true;
}

bool write_file_atomic(const fs::path& path, std::span<const std::uint8_t> bytes) {
    auto write = CacheFileWrite::begin(path);
    return write.has_value() && std::move(*write).commit(bytes);
}

}  // namespace core::vulkan
