#pragma once

#include <vulkan/vulkan_core.h>

#include "platform/thread.h"
#include "vulkan/device.h"
#include "vulkan/pipeline_cache_file.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace core::vulkan {

// The cache files in the data directory: one for the picker and the capture tool, one shared
// by every desktop-host child.
inline constexpr const char* kAppPipelineCacheFile = "pipeline_cache_app.bin";
inline constexpr const char* kServicePipelineCacheFile = "pipeline_cache_service.bin";

// Chooses the cache file (replacing an earlier choice) and whether graphics pipelines may be
// built on background threads. Called once at start, before any renderer exists.
void configure_pipeline_cache(std::filesystem::path path, bool async_builds);
// The configured cache file; absent until configured.
std::optional<std::filesystem::path> configured_pipeline_cache_path();
// The async-build flag; false until configured.
bool async_pipeline_builds();

// The renderer's Vulkan pipeline cache and the file it is kept in. Saves run on a
// "pipeline-cache-save" thread, at most one at a time; the last unsaved state is written when
// the cache is released. Used by the render thread only.
//
// Release: the save thread is joined, a dirty cache with a path is written once more on the
// releasing thread, then the Vulkan cache is destroyed, and after it the device reference.
class PipelineCache {
  public:
    static constexpr const char* kSaveThreadName = "pipeline-cache-save";

    PipelineCache(PipelineCache&& other) noexcept;
    PipelineCache& operator=(PipelineCache&& other) noexcept;
    PipelineCache(const PipelineCache&) = delete;
    PipelineCache& operator=(const PipelineCache&) = delete;
    ~PipelineCache();

    // Handed to every graphics pipeline build.
    VkPipelineCache handle() const { return cache_; }
    const std::optional<std::filesystem::path>& path() const { return path_; }
    const std::shared_ptr<Device>& device() const { return device_; }

    // The cache holds pipelines the file does not hold yet.
    bool dirty() const { return dirty_; }
    // Called when a pipeline built from a description is registered.
    void mark_dirty() { dirty_ = true; }

  private:
    friend std::optional<PipelineCache> load_pipeline_cache_from(
        std::optional<std::filesystem::path> path, std::shared_ptr<Device> device,
        const VkPhysicalDeviceProperties& properties);
    friend void save_pipeline_cache(PipelineCache& cache);

    struct SaveThread {
        platform::Thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    PipelineCache(std::optional<std::filesystem::path> path, std::shared_ptr<Device> device,
                  VkPipelineCache cache)
        : path_(std::move(path)), device_(std::move(device)), cache_(cache) {}
    void join_save_thread() noexcept;
    void release() noexcept;

    std::optional<std::filesystem::path> path_;
    std::shared_ptr<Device> device_;
    VkPipelineCache cache_ = VK_NULL_HANDLE;
    std::optional<SaveThread> save_thread_;
    bool dirty_ = false;
};

// The cache for the configured file: its contents are used when they belong to this GPU and
// driver. Logs "Pipeline cache: {} bytes loaded". Absent when no Vulkan pipeline cache could
// be created even without initial data; the renderer then runs without one.
std::optional<PipelineCache> load_pipeline_cache(std::shared_ptr<Device> device,
                                                 const VkPhysicalDeviceProperties& properties);
// The same with the file given (absent: no file, nothing is ever written).
std::optional<PipelineCache> load_pipeline_cache_from(std::optional<std::filesystem::path> path,
                                                      std::shared_ptr<Device> device,
                                                      const VkPhysicalDeviceProperties& properties);

// Starts a background save of a dirty cache. Nothing happens while the previous save thread
// still runs or while another save (of this or another process) holds the temporary file;
// the cache stays dirty then, for a later save or the final write. The dirty flag is cleared
// only once the save thread has started.
void save_pipeline_cache(PipelineCache& cache);

// The cache's current contents, or absent when Vulkan cannot hand them over.
std::optional<std::vector<std::uint8_t>> pipeline_cache_data(const Device& device,
                                                             VkPipelineCache cache);

// Body of the "pipeline-cache-save" thread: reads the cache and commits it through `write`,
// which already holds the temporary file. Every failure is dropped silently.
void save_pipeline_cache_thread(CacheFileWrite write, std::shared_ptr<Device> device,
                                VkPipelineCache cache);

}  // namespace core::vulkan
