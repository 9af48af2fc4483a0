#pragma once

#include <vulkan/vulkan_core.h>

#include "engine/window_handle_source.h"
#include "util/result.h"
#include "vulkan/command_buffer.h"
#include "vulkan/command_pool.h"
#include "vulkan/descriptor_pool.h"
#include "vulkan/descriptor_set.h"
#include "vulkan/framebuffer.h"
#include "vulkan/gpu_device.h"
#include "vulkan/gpu_timer.h"
#include "vulkan/instance.h"
#include "vulkan/loader.h"
#include "vulkan/pipeline.h"
#include "vulkan/pipeline_build_context.h"
#include "vulkan/pipeline_build_thread.h"
#include "vulkan/pipeline_cache.h"
#include "vulkan/render_pass.h"
#include "vulkan/resettable_descriptor_allocator.h"
#include "vulkan/surface.h"
#include "vulkan/swapchain.h"
#include "vulkan/sync.h"
#include "vulkan/texture.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace core::vulkan {

inline constexpr std::size_t kFramesInFlight = 3;

// Additions to the instance that only diagnostics and tests ask for (a debug messenger); the
// engine itself creates the instance with none.
struct InstanceHooks {
    std::vector<std::string> extra_extensions;
    const void* next = nullptr;  // chained to VkInstanceCreateInfo; not owned
};

// The whole renderer state, owned by the render thread alone. Fields are grouped by the
// code that works on them (frame loop, pipelines, ...); creation makes the core groups and
// leaves the rest empty.
//
// Teardown: pipeline builds are joined, the device is waited on, then the GPU timer,
// pipelines and cache, framebuffers, command buffers and sync objects go, then the remaining
// objects in dependency order, the surface, and last the instance and library references.
// The logical device itself is destroyed with its last reference.
class VulkanContext {
  public:
    // Everything up to the empty per-frame state. The first failure returns its error and
    // releases what was made before it.
    static util::Result<std::unique_ptr<VulkanContext>> create(
        const engine::WindowHandleSource& source, const ViewRect& viewport,
        const ViewRect& render_rect, VkSurfaceTransformFlagBitsKHR pre_transform,
        const InstanceHooks& hooks = {});

    ~VulkanContext();
    VulkanContext(const VulkanContext&) = delete;
    VulkanContext& operator=(const VulkanContext&) = delete;

    const std::shared_ptr<Device>& device() const { return gpu.device; }
    // What a pipeline build is handed (the main pass, the frame layout, the cache).
    PipelineBuildContext build_context() const;

    // Vulkan core.
    std::shared_ptr<const VulkanLibrary> library;
    std::shared_ptr<const Instance> instance;
    std::optional<Surface> surface;
    GpuDevice gpu;
    std::optional<Swapchain> swapchain;
    std::optional<CommandPool> graphics_command_pool;
    std::optional<CommandPool> compute_command_pool;
    std::optional<RenderPass> render_pass;
    VkFormat depth_format = VK_FORMAT_UNDEFINED;
    VkSampleCountFlagBits msaa_samples = VK_SAMPLE_COUNT_1_BIT;
    std::optional<DescriptorPoolAllocator> descriptor_allocator;
    // The per-scene frame sets come from here: a swapchain rebuild drops them all, so after
    // its device-idle wait it resets this allocator rather than leaking sets into
    // descriptor_allocator's chain.
    std::optional<ResettableDescriptorAllocator> frame_set_allocator;
    std::shared_ptr<DescriptorSetLayout> frame_set_layout;
    std::shared_ptr<Texture> default_texture;
    std::optional<GpuTimer> gpu_timer;

    // Frame loop.
    uint64_t frame_counter = 0;
    std::size_t frame_index = 0;
    std::vector<Fence> in_flight_fences;
    std::vector<Semaphore> image_available;
    std::vector<Semaphore> render_finished;
    // Per swapchain image: the frame slot whose fence guards it, while one does.
    std::vector<std::optional<std::size_t>> images_in_flight;
    std::vector<CommandBuffer> command_buffers;
    std::optional<uint32_t> last_submitted_image;
    std::optional<uint64_t> last_submitted_frame;
    std::optional<float> gpu_frame_ms;
    ViewRect last_viewport{};
    ViewRect last_render_rect{};
    VkSurfaceTransformFlagBitsKHR last_pre_transform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    std::vector<Texture> depth_textures;
    std::vector<Texture> multisample_textures;
    std::vector<Framebuffer> framebuffers;

    // Pipelines.
    std::unordered_map<std::string, Pipeline> pipelines;
    std::vector<PipelineBuildThread> pending_pipeline_builds;
    std::optional<PipelineCache> pipeline_cache;

  private:
    VulkanContext() = default;
};

// Per swapchain image, the depth texture (and, multisampled, the colour texture) of the main
// pass, each at `extent`.
util::Result<std::vector<Texture>> create_depth_textures(const std::shared_ptr<Device>& device,
                                                         VkFormat depth_format, VkExtent2D extent,
                                                         VkSampleCountFlagBits samples,
                                                         std::size_t count);
util::Result<std::vector<Texture>> create_multisample_textures(
    const std::shared_ptr<Device>& device, VkFormat color_format, VkExtent2D extent,
    VkSampleCountFlagBits samples, std::size_t count);

// The views of `textures`, in order, for create_framebuffers.
std::vector<VkImageView> texture_views(const std::vector<Texture>& textures);

// The layout of set 0 of every pipeline with sets: binding 0 the frame uniforms (vertex and
// fragment), binding 1 the shadow map (fragment).
util::Result<DescriptorSetLayout> create_frame_set_layout(std::shared_ptr<Device> device);

}  // namespace core::vulkan
