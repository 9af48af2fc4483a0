#include "vulkan/pipeline_cache.h"

#include "util/log.h"

#include <mutex>
#include <utility>

namespace core::vulkan {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "core::vulkan::pipeline_cache";

// Written once at start, before any renderer reads them.
std::mutex g_path_mutex;
std::optional<fs::path> g_path;  // guarded by g_path_mutex
std::atomic<bool> g_async_builds{false};

// The size query and the copy race with builds that add pipelines meanwhile; a copy that no
// longer fits is asked for again.
constexpr int kDataAttempts = 4;

VkPipelineCache create_vk_cache(const Device& device, const std::vector<std::uint8_t>& data) {
    VkPipelineCacheCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
    info.initialDataSize = data.size();
    info.pInitialData = data.empty() ? nullptr : data.data();
    VkPipelineCache cache = VK_NULL_HANDLE;
    if (device.fns().vkCreatePipelineCache(device.handle(), &info, nullptr, &cache) != VK_SUCCESS) {
        return VK_NULL_HANDLE;
    }
    return cache;
}

}  // namespace

void configure_pipeline_cache(fs::path path, bool async_builds) {
    {
        std::lock_guard lock(g_path_mutex);
        g_path = std::move(path);
    }
    g_async_builds.store(async_builds);
}

std::optional<fs::path> configured_pipeline_cache_path() {
    std::lock_guard lock(g_path_mutex);
    return g_path;
}

bool async_pipeline_builds() {
    return g_async_builds.load();
}

std::optional<PipelineCache> load_pipeline_cache(std::shared_ptr<Device> device,
                                                 const VkPhysicalDeviceProperties& properties) {
    return load_pipeline_cache_from(configured_pipeline_cache_path(), std::move(device),
                                    properties);
}

std::optional<PipelineCache> load_pipeline_cache_from(
    std::optional<fs::path> path, std::shared_ptr<Device> device,
    const VkPhysicalDeviceProperties& properties) {
    std::vector<std::uint8_t> data;
    if (path.has_value()) {
        auto read = read_pipeline_cache_file(*path, properties);
        if (read.ok()) {
            data = std::move(read).value();
        } else {
            // An unusable file is as good as none; the next save replaces it.
            KLOG_DEBUG(kTarget, "{}", read.error().description());
        }
    }
    VkPipelineCache cache = create_vk_cache(*device, data);
    if (cache == VK_NULL_HANDLE) {
        // The driver refused the data (or failed): one more try, empty.
        cache = create_vk_cache(*device, {});
    }
    if (cache == VK_NULL_HANDLE) {
        return std::nullopt;
    }
    KLOG_INFO(kTarget, "Pipeline cache: {} bytes loaded", data.size());
    return PipelineCache(std::move(path), std::move(device), cache);
}

PipelineCache::PipelineCache(PipelineCache&& other) noexcept
    : path_(std::move(other.path_)),
      device_(std::move(other.device_)),
      cache_(std::exchange(other.cache_, VK_NULL_HANDLE)),
      save_thread_(std::move(other.save_thread_)),
      dirty_(std::exchange(other.dirty_, false)) {
    other.save_thread_.reset();
}

PipelineCache& PipelineCache::operator=(PipelineCache&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        device_ = std::move(other.device_);
        cache_ = std::exchange(other.cache_, VK_NULL_HANDLE);
        save_thread_ = std::move(other.save_thread_);
        other.save_thread_.reset();
        dirty_ = std::exchange(other.dirty_, false);
    }
    return *this;
}

PipelineCache::~PipelineCache() {
    release();
}

void PipelineCache::join_save_thread() noexcept {
    if (save_thread_.has_value()) {
        if (save_thread_->thread.joinable()) {
            (void)save_thread_->thread.join();  // a stopped save is of no concern
        }
        save_thread_.reset();
    }
}

void PipelineCache::release() noexcept {
    // The save thread reads the cache through its handle, so it ends first.
    join_save_thread();
    if (cache_ != VK_NULL_HANDLE) {
        if (dirty_ && path_.has_value()) {
            try {
                if (auto data = pipeline_cache_data(*device_, cache_)) {
                    (void)write_file_atomic(*path_, *data);
                }
            } catch (...) {
                // Losing the last save is better than failing the teardown.
            }
        }
        if (device_->may_destroy()) {
            device_->fns().vkDestroyPipelineCache(device_->handle(), cache_, nullptr);
        }
        cache_ = VK_NULL_HANDLE;
    }
    dirty_ = false;
    path_.reset();
    device_.reset();
}

std::optional<std::vector<std::uint8_t>> pipeline_cache_data(const Device& device,
                                                             VkPipelineCache cache) {
    for (int attempt = 0; attempt < kDataAttempts; ++attempt) {
        std::size_t size = 0;
        if (device.fns().vkGetPipelineCacheData(device.handle(), cache, &size, nullptr) !=
            VK_SUCCESS) {
            return std::nullopt;
        }
        std::vector<std::uint8_t> data(size);
        const VkResult result =
            device.fns().vkGetPipelineCacheData(device.handle(), cache, &size, data.data());
        if (result == VK_SUCCESS) {
            data.resize(size);
            return data;
        }
        if (result != VK_INCOMPLETE) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void save_pipeline_cache_thread(CacheFileWrite write, std::shared_ptr<Device> device,
                                VkPipelineCache cache) {
    if (auto data = pipeline_cache_data(*device, cache)) {
        (void)std::move(write).commit(*data);
    }
    // Without data `write` goes here and takes its temporary file with it.
}

void save_pipeline_cache(PipelineCache& cache) {
    if (!cache.dirty_) {
        return;
    }
    if (!cache.path_.has_value()) {
        cache.dirty_ = false;
        return;
    }
    if (cache.save_thread_.has_value()) {
        if (!cache.save_thread_->done->load(std::memory_order_acquire)) {
            return;  // still writing; a later save or the final write takes the rest
        }
        cache.join_save_thread();
    }
    // Desktop-host children share one file: a save of another process in progress means
    // this one waits for a later turn.
    auto pending = CacheFileWrite::begin(*cache.path_);
    if (!pending.has_value()) {
        return;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto started = platform::Thread::try_spawn(
        PipelineCache::kSaveThreadName, [write = std::move(*pending), device = cache.device_,
                                         handle = cache.cache_, done]() mutable {
            struct MarkDone {
                std::atomic<bool>& flag;
                ~MarkDone() { flag.store(true, std::memory_order_release); }
            } mark{*done};
            save_pipeline_cache_thread(std::move(write), std::move(device), handle);
        });
    if (!started.ok()) {
        return;  // nothing saved this time; the cache stays dirty
    }
    cache.save_thread_ = PipelineCache::SaveThread{std::move(started).value(), std::move(done)};
    cache.dirty_ = false;
}

}  // namespace core::vulkan
