/*
 * Fills a device function table with static functions that all work on the one instance behind
 * get(), since a plain function pointer cannot carry an object. Each creation draws the next
 * scripted result for its kind, hands out a made-up handle on success and raises that kind's live
 * count, which the matching destroy function lowers again. One mutex guards the shared state, so a
 * test may query it while worker threads are still calling. A test resets the instance, makes a
 * device, scripts results, runs the wrappers and then reads the counts and recorded arguments.
 */
#pragma once

// A Device whose function table records the pipeline, layout, shader-module and pipeline-cache
// calls, with no Vulkan behind it: lets unit tests fail any creation on purpose and count what
// is left alive afterwards.

#include <vulkan/vulkan_core.h>

#include "vulkan/device.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvel_test {

// Values copied out of one VkGraphicsPipelineCreateInfo, whose pointers are only good during the
// call. The rasterization and depth-stencil structs are shallow copies, so their pNext must not be
// followed later.
struct FakeGraphicsCall {
    VkPipelineCache cache = VK_NULL_HANDLE;
    VkRenderPass render_pass = VK_NULL_HANDLE;
    std::uint32_t subpass = 99;
    std::vector<VkShaderStageFlagBits> stages;
    std::vector<std::string> entry_points;
    std::uint32_t vertex_binding_count = 0;
    std::uint32_t vertex_attribute_count = 0;
    VkPipelineRasterizationStateCreateInfo rasterization{};
    VkPipelineDepthStencilStateCreateInfo depth_stencil{};
    VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
    std::vector<VkPipelineColorBlendAttachmentState> blend;
    std::vector<VkDynamicState> dynamic_states;
    bool has_tessellation = true;
};

class FakePipelineVulkan {
  public:
    // One instance lives for the whole process, so state carries over from test to test until
    // reset() is called.
    static FakePipelineVulkan& get() {
        static FakePipelineVulkan instance;
        return instance;
    }

    // Forgets everything; call before each test.
    void reset() {
        // The handle counter is left alone, so handles stay unique across tests. Wrappers of the
        // previous test must be gone by now: an object destroyed after the counts are cleared
        // would take its kind to -1.
        std::lock_guard lock(mutex_);
        live_.clear();
        destroyed_.clear();
        results_.clear();
        graphics_calls_.clear();
        compute_caches_.clear();
        layout_set_counts_.clear();
        cache_initial_sizes_.clear();
        cache_data_ = {};
        data_gate_open_ = true;
        data_calls_ = 0;
    }

    std::shared_ptr<core::vulkan::Device> make_device() {
        // A wrapper that starts to use another Vulkan function needs a fake for it assigned here
        // as well.
        core::vulkan::DeviceFunctions fns{};
        fns.vkCreateDescriptorSetLayout = create_set_layout;
        fns.vkDestroyDescriptorSetLayout = destroy_set_layout;
        fns.vkCreateShaderModule = create_shader_module;
        fns.vkDestroyShaderModule = destroy_shader_module;
        fns.vkCreatePipelineLayout = create_pipeline_layout;
        fns.vkDestroyPipelineLayout = destroy_pipeline_layout;
        fns.vkCreateGraphicsPipelines = create_graphics;
        fns.vkCreateComputePipelines = create_compute;
        fns.vkDestroyPipeline = destroy_pipeline;
        fns.vkCreatePipelineCache = create_cache;
        fns.vkDestroyPipelineCache = destroy_cache;
        fns.vkGetPipelineCacheData = get_cache_data;
        // The device handle 0x1000 lies below the first object handle, 0x2001, so the two cannot
        // be confused.
        return std::make_shared<core::vulkan::Device>(
            nullptr, VK_NULL_HANDLE, handle<VkDevice>(0x1000), fns, core::vulkan::DeviceCaps{});
    }

    // The next creations of `kind` return these codes in order, then VK_SUCCESS again.
    void script(const std::string& kind, std::vector<VkResult> codes) {
        // Codes are appended to what is still queued. A VK_SUCCESS entry lets one creation pass
        // first: {VK_SUCCESS, VK_ERROR_DEVICE_LOST} for "pipeline" makes the second pipeline fail
        // and the third succeed. Graphics and compute pipelines draw from the same "pipeline"
        // queue.
        std::lock_guard lock(mutex_);
        for (VkResult code : codes) {
            results_[kind].push_back(code);
        }
    }

    // Objects of `kind` created and not destroyed ("set_layout", "shader_module",
    // "pipeline_layout", "pipeline", "pipeline_cache").
    int live(const std::string& kind) {
        std::lock_guard lock(mutex_);
        // Indexing adds a zero entry for a kind not seen so far, so the answer is then 0, and so
        // it is for a misspelled kind.
        return live_[kind];
    }
    int live_total() {
        std::lock_guard lock(mutex_);
        // Sums over the kinds, so 0 means that creations and destructions balance overall; live()
        // tells which kind is off.
        int total = 0;
        for (const auto& [kind, count] : live_) {
            total += count;
        }
        return total;
    }
    std::vector<std::string> destroyed() {
        // Holds kind names in order of destruction, which lets a test check release order. The
        // copy can be read without the lock.
        std::lock_guard lock(mutex_);
        return destroyed_;
    }
    std::vector<FakeGraphicsCall> graphics_calls() {
        std::lock_guard lock(mutex_);
        return graphics_calls_;
    }
    std::vector<VkPipelineCache> compute_caches() {
        std::lock_guard lock(mutex_);
        return compute_caches_;
    }
    std::vector<std::uint32_t> layout_set_counts() {
        std::lock_guard lock(mutex_);
        return layout_set_counts_;
    }
    std::vector<std::size_t> cache_initial_sizes() {
        std::lock_guard lock(mutex_);
        return cache_initial_sizes_;
    }

    // What vkGetPipelineCacheData hands out.
    void set_cache_data(std::vector<std::uint8_t> data) {
        // Each query reads the current bytes, so data that grows between a caller's size query and
        // its read makes that read return VK_INCOMPLETE.
        std::lock_guard lock(mutex_);
        cache_data_ = std::move(data);
    }
    // While closed, vkGetPipelineCacheData waits: a save thread stays busy.
    void close_data_gate() {
        // Affects calls that have not yet passed the wait. Open the gate again before joining a
        // thread that waits there, or the join never returns.
        std::lock_guard lock(mutex_);
        data_gate_open_ = false;
    }
    void open_data_gate() {
        {
            std::lock_guard lock(mutex_);
            data_gate_open_ = true;
        }
        // Notified after the lock is released, so a woken thread can take the mutex at once.
        gate_.notify_all();
    }
    int data_calls() {
        std::lock_guard lock(mutex_);
        return data_calls_;
    }

  private:
    template <class H>
    static H handle(std::uintptr_t value) {
        // Needs H to be a pointer type, as Vulkan's headers define object handles on 64-bit
        // targets.
        return reinterpret_cast<H>(value);
    }

    // The scripted result of one creation of `kind`; counts a success as live.
    VkResult next(const std::string& kind) {
        // Expects the caller to hold mutex_, which is not recursive and so cannot be taken again
        // here. The same goes for create() and destroy().
        VkResult code = VK_SUCCESS;
        auto& queue = results_[kind];
        if (!queue.empty()) {
            code = queue.front();
            queue.pop_front();
        }
        if (code == VK_SUCCESS) {
            ++live_[kind];
        }
        return code;
    }
    template <class H>
    VkResult create(const std::string& kind, H* out) {
        // Any code other than VK_SUCCESS counts as a failure and leaves a null handle in the
        // output. The counter is raised before use, so handles start at 0x2001 and are never
        // reused for another kind.
        const VkResult code = next(kind);
        *out = code == VK_SUCCESS ? handle<H>(++next_handle_) : VK_NULL_HANDLE;
        return code;
    }
    void destroy(const std::string& kind, bool non_null) {
        // Vulkan allows destroying a null handle, so that is neither counted nor recorded. Handles
        // are not tracked one by one: destroying the same one twice lowers the count twice.
        if (non_null) {
            --live_[kind];
            destroyed_.push_back(kind);
        }
    }

    static VkResult VKAPI_CALL create_set_layout(VkDevice, const VkDescriptorSetLayoutCreateInfo*,
                                                 const VkAllocationCallbacks*,
                                                 VkDescriptorSetLayout* out) {
        // The device argument is ignored, so objects made through several devices are counted
        // together.
        auto& f = get();
        std::lock_guard lock(f.mutex_);
        return f.create("set_layout", out);
    }
    static void VKAPI_CALL destroy_set_layout(VkDevice, VkDescriptorSetLayout layout,
                                              const VkAllocationCallbacks*) {
        auto& f = get();
        std::lock_guard lock(f.mutex_);
        f.destroy("set_layout", layout != VK_NULL_HANDLE);
    }
    static VkResult VKAPI_CALL create_shader_module(VkDevice, const VkShaderModuleCreateInfo*,
                                                    const VkAllocationCallbacks*,
                                                    VkShaderModule* out) {
        auto& f = get();
        std::lock_guard lock(f.mutex_);
        return f.create("shader_module", out);
    }
    static void VKAPI_CALL destroy_shader_module(VkDevice, VkShaderModule module,
                                                 const VkAllocationCallbacks*) {
        auto& f = get();
        std::lock_guard lock(f.mutex_);
        f.destroy("shader_module", module != VK_NULL_HANDLE);
    }
    static VkResult VKAPI_CALL create_pipeline_layout(VkDevice,
                                                      const VkPipelineLayoutCreateInfo* info,
                                                      const VkAllocationCallbacks*,
                                                      VkPipelineLayout* out) {
        auto& f = get();
        std::lock_guard lock(f.mutex_);
        // Recorded before the result is drawn, so failed attempts appear in the list too.
        f.layout_set_counts_.push_back(info->setLayoutCount);
        return f.create("pipeline_layout", out);
    }
    static void VKAPI_CALL destroy_pipeline_layout(VkDevice, VkPipelineLayout layout,
                                                   const VkAllocationCallbacks*) {
        auto& f = get();
        std::lock_guard lock(f.mutex_);
        f.destroy("pipeline_layout", layout != VK_NULL_HANDLE);
    }
    static VkResult VKAPI_CALL create_graphics(VkDevice, VkPipelineCache cache, uint32_t,
                                               const VkGraphicsPipelineCreateInfo* info,
                                               const VkAllocationCallbacks*, VkPipeline* out) {
        // Only the first create info is read and one handle written, whatever count is passed.
        // Every state pointer read below must be set; tessellation alone may be null. No lock is
        // needed until shared state is touched.
        FakeGraphicsCall call;
        call.cache = cache;
        call.render_pass = info->renderPass;
        call.subpass = info->subpass;
        for (uint32_t i = 0; i < info->stageCount; ++i) {
            call.stages.push_back(info->pStages[i].stage);
            // Copies the name into a string, as the caller's text may not outlive the call.
            call.entry_points.emplace_back(info->pStages[i].pName);
        }
        call.vertex_binding_count = info->pVertexInputState->vertexBindingDescriptionCount;
        call.vertex_attribute_count = info->pVertexInputState->vertexAttributeDescriptionCount;
        call.rasterization = *info->pRasterizationState;
        call.depth_stencil = *info->pDepthStencilState;
        call.samples = info->pMultisampleState->rasterizationSamples;
        const auto* blend = info->pColorBlendState;
        call.blend.assign(blend->pAttachments, blend->pAttachments + blend->attachmentCount);
        const auto* dynamic = info->pDynamicState;
        call.dynamic_states.assign(dynamic->pDynamicStates,
                                   dynamic->pDynamicStates + dynamic->dynamicStateCount);
        call.has_tessellation = info->pTessellationState != nullptr;
        auto& f = get();
        std::lock_guard lock(f.mutex_);
        // Stored ahead of the scripted result, so a creation that fails and is retried shows up as
        // two calls.
        f.graphics_calls_.push_back(std::move(call));
        return f.create("pipeline", out);
    }
    static VkResult VKAPI_CALL create_compute(VkDevice, VkPipelineCache cache, uint32_t,
                                              const VkComputePipelineCreateInfo*,
                                              const VkAllocationCallbacks*, VkPipeline* out) {
        auto& f = get();
        std::lock_guard lock(f.mutex_);
        // Keeps the cache handle of each attempt, null included, to show whether the cache was
        // passed on.
        f.compute_caches_.push_back(cache);
        return f.create("pipeline", out);
    }
    static void VKAPI_CALL destroy_pipeline(VkDevice, VkPipeline pipeline,
                                            const VkAllocationCallbacks*) {
        auto& f = get();
        std::lock_guard lock(f.mutex_);
        f.destroy("pipeline", pipeline != VK_NULL_HANDLE);
    }
    static VkResult VKAPI_CALL create_cache(VkDevice, const VkPipelineCacheCreateInfo* info,
                                            const VkAllocationCallbacks*, VkPipelineCache* out) {
        auto& f = get();
        std::lock_guard lock(f.mutex_);
        // A size of 0 means the cache was started without saved data.
        f.cache_initial_sizes_.push_back(info->initialDataSize);
        return f.create("pipeline_cache", out);
    }
    static void VKAPI_CALL destroy_cache(VkDevice, VkPipelineCache cache,
                                         const VkAllocationCallbacks*) {
        auto& f = get();
        std::lock_guard lock(f.mutex_);
        f.destroy("pipeline_cache", cache != VK_NULL_HANDLE);
    }
    static VkResult VKAPI_CALL get_cache_data(VkDevice, VkPipelineCache, size_t* size, void* data) {
        auto& f = get();
        // A unique_lock, because the wait has to give up the mutex while blocked; otherwise
        // open_data_gate() could never get in.
        std::unique_lock lock(f.mutex_);
        // Counted before the wait, so a test can poll data_calls() to learn that a thread has
        // reached the gate. A size query and the read after it count as two.
        ++f.data_calls_;
        f.gate_.wait(lock, [&] { return f.data_gate_open_; });
        if (data == nullptr) {
            *size = f.cache_data_.size();
            return VK_SUCCESS;
        }
        // With 10 bytes stored and room for 4, copies 4, sets the size to 4 and returns
        // VK_INCOMPLETE; with room for 10 or more, the size becomes 10 and the call succeeds.
        const std::size_t n = std::min(*size, f.cache_data_.size());
        std::memcpy(data, f.cache_data_.data(), n);
        *size = n;
        return n < f.cache_data_.size() ? VK_INCOMPLETE : VK_SUCCESS;
    }

    std::mutex mutex_;
    std::condition_variable gate_;
    std::uintptr_t next_handle_ = 0x2000;
    std::map<std::string, int> live_;
    std::vector<std::string> destroyed_;
    // Codes still to be returned, by kind, with the next one at the front.
    std::map<std::string, std::deque<VkResult>> results_;
    std::vector<FakeGraphicsCall> graphics_calls_;
    std::vector<VkPipelineCache> compute_caches_;
    std::vector<std::uint32_t> layout_set_counts_;
    std::vector<std::size_t> cache_initial_sizes_;
    std::vector<std::uint8_t> cache_data_;
    bool data_gate_open_ = true;
    int data_calls_ = 0;
};

}  // namespace korvel_test
