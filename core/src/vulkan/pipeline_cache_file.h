#pragma once

#include <vulkan/vulkan_core.h>

#include "platform/file_lock.h"
#include "util/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

// The pipeline-cache file: exactly the bytes Vulkan returns as pipeline-cache data, which
// start with the version-one header (length, version, vendor ID, device ID, cache UUID).
namespace core::vulkan {

inline constexpr std::size_t kPipelineCacheHeaderSize = 32;

// Whether `data` is pipeline-cache data of the GPU and driver with these properties: at least
// 32 bytes, a header length of at least 32, header version one, and the vendor ID, device ID
// and pipeline-cache UUID of the properties.
bool pipeline_cache_data_matches(std::span<const std::uint8_t> data,
                                 const VkPhysicalDeviceProperties& properties);

// No cache this program writes comes near this; a larger file is not read.
inline constexpr std::size_t kPipelineCacheFileLimit = 64u << 20;

// The whole file when it is a regular file that matches the properties, at most
// kPipelineCacheFileLimit bytes; the header is read and checked before the rest. An error
// naming the path for a missing, unreadable, truncated, oversized or foreign file.
util::Result<std::vector<std::uint8_t>> read_pipeline_cache_file(
    const std::filesystem::path& path, const VkPhysicalDeviceProperties& properties);

// The temporary file a save writes first: `path` with its extension replaced by "partial",
// or with "partial" added when it has none.
std::filesystem::path partial_path_for(const std::filesystem::path& path);

// One save of the file, holding the lock on its temporary file from before it is written
// until it was renamed over the target. Several processes share one cache file, so a save
// that finds the temporary file locked does not happen at all. Dropped without commit, it
// removes the temporary file.
class CacheFileWrite {
  public:
    // Creates the parent folders (failures are ignored; opening the file then fails) and locks
    // the temporary file beside the file a save replaces (platform::replaceable_target: the
    // target of a link). Absent when another save holds it, it cannot be opened, or the path
    // leads to something other than a regular file.
    static std::optional<CacheFileWrite> begin(const std::filesystem::path& path);

    CacheFileWrite(CacheFileWrite&& other) noexcept;
    CacheFileWrite& operator=(CacheFileWrite&& other) noexcept;
    CacheFileWrite(const CacheFileWrite&) = delete;
    CacheFileWrite& operator=(const CacheFileWrite&) = delete;
    ~CacheFileWrite();

    // Writes the temporary file and renames it over the target. True when the target now
    // holds `bytes`; otherwise the target keeps its old contents and the temporary file is
    // gone.
    bool commit(std::span<const std::uint8_t> bytes) &&;

  private:
    CacheFileWrite(platform::FileLock lock, std::filesystem::path target)
        : lock_(std::move(lock)), target_(std::move(target)) {}
    void abandon() noexcept;

    std::optional<platform::FileLock> lock_;
    std::filesystem::path target_;
};

// Replaces the file at `path` by `bytes` so that a reader sees the old or the new contents,
// never a part (CacheFileWrite::begin, then commit). False when another save held the
// temporary file or a step failed.
bool write_file_atomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace core::vulkan
