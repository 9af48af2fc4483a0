/*
 * Builds the renderer's Vulkan core step by step, makes the attachments that depend on the image
 * count and render size, waits for the queues and tears everything down. Creation is a chain in
 * which later steps read what earlier ones stored in the context: instance, surface, device,
 * swapchain, passes, attachments, then synchronisation, descriptors and pipelines. The free
 * functions at the top make one object per image or frame slot and hand back either the full set
 * or an error. Teardown first stops whatever may still use these objects, on the CPU and then on
 * the GPU, and only then lets the members go.
 */
#include "vulkan/vulkan_context.h"

#include "util/log.h"
#include "vulkan/msaa_samples.h"
#include "vulkan/shadow_pipeline.h"
#include "vulkan/shadow_render_pass.h"
#include "vulkan/sync.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>
#include <vector>

namespace core::vulkan {

namespace {

// The standard does not fix the order in which a vector destroys its elements, so each one is
// moved into a local that dies at the end of its loop pass. Three items are thus released as 0, 1,
// 2, and clear() then drops only the moved-from shells.
template <class T>
void release_in_order(std::vector<T>& items) {
    for (T& item : items) {
        T released = std::move(item);
    }
    items.clear();
}

// All or nothing: if the third of four images fails, the first two are released, oldest first, and
// the third's error is returned. A count of zero gives an empty vector.
util::Result<std::vector<Texture>> create_textures(const std::shared_ptr<Device>& device,
                                                   const ImageDesc& desc, std::size_t count) {
    std::vector<Texture> textures;
    textures.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        util::Result<Texture> texture = create_image(device, desc);
        if (!texture.ok()) {
            release_in_order(textures);
            return std::move(texture).error();
        }
        textures.push_back(std::move(texture).value());
    }
    return textures;
}

// The same all-or-nothing rule as create_textures, for objects made by a callable. It is called
// once per item and not again after the first failure. T cannot be deduced through std::function
// from a lambda, so callers name it, as in create_each<Semaphore>.
template <class T>
util::Result<std::vector<T>> create_each(std::size_t count,
                                         const std::function<util::Result<T>()>& make) {
    std::vector<T> items;
    items.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        util::Result<T> item = make();
        if (!item.ok()) {
            release_in_order(items);
            return std::move(item).error();
        }
        items.push_back(std::move(item).value());
    }
    return items;
}

}  // namespace

// No usage besides the attachment one is requested, so these images cannot be sampled or copied
// from, and no sampler is made. The sample count has to match the render pass they are used with.
util::Result<std::vector<Texture>> create_depth_textures(const std::shared_ptr<Device>& device,
                                                         VkFormat depth_format, VkExtent2D extent,
                                                         VkSampleCountFlagBits samples,
                                                         std::size_t count) {
    const ImageDesc desc{
        .format = depth_format,
        .usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
        .width = extent.width,
        .height = extent.height,
        .depth = 1,
        .aspect = VK_IMAGE_ASPECT_DEPTH_BIT,
        .mip_levels = 1,
        .samples = samples,
        .with_sampler = false,
    };
    return create_textures(device, desc, count);
}

// Transient usage lets a driver back the image with lazily allocated memory, and Vulkan permits it
// only together with attachment usages. Adding sampled or transfer usage here would make the image
// invalid.
util::Result<std::vector<Texture>> create_multisample_textures(
    const std::shared_ptr<Device>& device, VkFormat color_format, VkExtent2D extent,
    VkSampleCountFlagBits samples, std::size_t count) {
    const ImageDesc desc{
        .format = color_format,
        .usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT,
        .width = extent.width,
        .height = extent.height,
        .depth = 1,
        .aspect = VK_IMAGE_ASPECT_COLOR_BIT,
        .mip_levels = 1,
        .samples = samples,
        .with_sampler = false,
    };
    return create_textures(device, desc, count);
}

// The handles are borrowed: they stay usable only while the textures live. View i belongs to
// texture i, and an empty input gives an empty list, which is what create_image_attachments passes
// on when there is no multisampling.
std::vector<VkImageView> texture_views(const std::vector<Texture>& textures) {
    std::vector<VkImageView> views;
    views.reserve(textures.size());
    for (const Texture& texture : textures) {
        views.push_back(texture.view());
    }
    return views;
}

// Value-initialising the bindings leaves pImmutableSamplers null, so the sampler for binding 1
// comes from the descriptor write and not from the layout.
util::Result<DescriptorSetLayout> create_frame_set_layout(std::shared_ptr<Device> device) {
    std::array<VkDescriptorSetLayoutBinding, 2> bindings{};
    bindings[0].binding = 0;
    bindings[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    bindings[0].descriptorCount = 1;
    bindings[0].stageFlags = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    bindings[1].binding = 1;
    bindings[1].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    bindings[1].descriptorCount = 1;
    bindings[1].stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    return DescriptorSetLayout::create(std::move(device), bindings);
}

// The order of the steps is a dependency order, and members are declared to match it, so moving a
// step may also mean moving its member. The context is allocated first so that each result is
// stored at its final address as soon as it exists.
util::Result<std::unique_ptr<VulkanContext>> VulkanContext::create(
    const platform::WindowHandleSource& source, const ViewRect& viewport,
    const ViewRect& render_rect, VkSurfaceTransformFlagBitsKHR pre_transform,
    const RendererSettings& settings, PreviewRegistry& previews, const InstanceHooks& hooks) {
    // A failed step returns; the destructor then releases whatever the earlier steps made.
    std::unique_ptr<VulkanContext> ctx(new VulkanContext(settings, previews));

    KTRY_ASSIGN(ctx->library_, VulkanLibrary::load(hooks.global_functions));

    // Surface extensions can only be enabled while the instance is being created, so the choice
    // between a headless and a window surface has to be made here, before create_surface makes the
    // same choice from the same setting.
    InstanceConfig config;
    if (settings.headless_surface) {
        for (const char* name : headless_instance_extensions()) {
            config.extensions.emplace_back(name);
        }
    } else {
        (void)source.display_handle();  // the window system is fixed per build
        for (const char* name : window_instance_extensions()) {
            config.extensions.emplace_back(name);
        }
    }
    for (const std::string& name : hooks.extra_extensions) {
        config.extensions.push_back(name);
    }
    config.next = hooks.next;
    KTRY_ASSIGN(ctx->instance_, Instance::create(ctx->library_, config, hooks.instance_functions));

    KTRY_ASSIGN(auto surface, create_surface(ctx->instance_, source, settings.headless_surface));
    ctx->surface_.emplace(std::move(surface));

    KTRY_ASSIGN(ctx->gpu_, create_device(ctx->instance_, *ctx->surface_, hooks.device_functions));
    // A reference into the context, not a copy: it follows gpu_.device and adds no owner.
    const std::shared_ptr<Device>& device = ctx->gpu_.device;

    KTRY_ASSIGN(auto swapchain,
                Swapchain::create(*ctx->instance_, device, ctx->gpu_.physical_device,
                                  *ctx->surface_, viewport, render_rect, pre_transform,
                                  VK_NULL_HANDLE, settings.force_fifo));
    ctx->swapchain_.emplace(std::move(swapchain));
    // Vulkan may create more images than were asked for, so per-image arrays are sized by the
    // count the swapchain reports.
    const std::size_t image_count = ctx->swapchain_->images().size();
    const VkFormat color_format = ctx->swapchain_->format().format;

    KTRY_ASSIGN(auto graphics_pool, CommandPool::create(device, ctx->gpu_.graphics.family_index));
    ctx->graphics_command_pool_.emplace(std::move(graphics_pool));

    KTRY_ASSIGN(
        ctx->command_buffers_,
        allocate_command_buffers(*ctx->graphics_command_pool_, static_cast<uint32_t>(image_count)));

    KTRY_ASSIGN(auto compute_pool, CommandPool::create(device, ctx->gpu_.compute.family_index));
    ctx->compute_command_pool_.emplace(std::move(compute_pool));

    // Chosen before the render pass because the pass, its attachments and the pipelines built for
    // it must all agree on one sample count.
    ctx->msaa_samples_ =
        pick_msaa_samples(*ctx->instance_, ctx->gpu_.physical_device, settings.msaa_samples);

    KTRY_ASSIGN(auto render_pass, RenderPass::create(device, color_format, ctx->msaa_samples_));
    ctx->render_pass_.emplace(std::move(render_pass));
    ctx->depth_format_ = ctx->render_pass_->depth_format();

    KTRY_ASSIGN(auto shadow_pass, create_shadow_render_pass(device, ctx->depth_format_));
    ctx->shadow_render_pass_.emplace(std::move(shadow_pass));

    // Needs the swapchain, sample count, render pass and depth format stored above, since it reads
    // them from the members.
    KTRY(ctx->create_image_attachments(render_rect, pre_transform));

    auto make_semaphore = [&] { return Semaphore::create(device); };
    // Signalled semaphores for presentation go by image, acquisition ones by frame slot, because
    // the image index is unknown until the acquisition returns. With four images and three frames
    // in flight this makes four of the first kind and three of the second.
    KTRY_ASSIGN(ctx->render_finished_, create_each<Semaphore>(image_count, make_semaphore));
    KTRY_ASSIGN(ctx->image_available_, create_each<Semaphore>(kFramesInFlight, make_semaphore));
    // The fences start signalled, so the first wait on a slot that has submitted nothing yet does
    // not block.
    KTRY_ASSIGN(auto fences,
                create_each<Fence>(kFramesInFlight, [&] { return Fence::create(device, true); }));
    ctx->in_flight_fences_ = std::move(fences);
    // No image is guarded by a frame slot's fence yet; an index such as 0 would wrongly name the
    // first slot.
    ctx->images_in_flight_.assign(image_count, std::nullopt);

    KTRY_ASSIGN(auto descriptors, DescriptorPoolAllocator::create(device));
    ctx->descriptor_allocator_.emplace(std::move(descriptors));
    KTRY_ASSIGN(auto frame_sets, ResettableDescriptorAllocator::create(device));
    ctx->frame_set_allocator_.emplace(std::move(frame_sets));
    KTRY_ASSIGN(auto object_sets, FreeableDescriptorAllocator::create(device));
    ctx->object_set_allocator_.emplace(std::move(object_sets));

    // Comes after the graphics pool because making this texture takes that pool and the graphics
    // queue.
    KTRY_ASSIGN(auto default_texture,
                create_default_texture(device, *ctx->graphics_command_pool_, ctx->gpu_.graphics));
    ctx->default_texture_ = std::make_shared<Texture>(std::move(default_texture));

    // Both variants share the shadow render pass and differ only in the instanced flag; each goes
    // to its own member.
    for (const bool instanced : {false, true}) {
        KTRY_ASSIGN(auto shadow,
                    create_shadow_pipeline(device, ctx->shadow_render_pass_->handle(), instanced));
        (instanced ? ctx->instanced_shadow_pipeline_ : ctx->shadow_pipeline_)
            .emplace(std::move(shadow));
    }

    KTRY_ASSIGN(auto frame_layout, create_frame_set_layout(device));
    ctx->frame_set_layout_ = std::make_shared<DescriptorSetLayout>(std::move(frame_layout));

    // The timer is assigned without an error check, unlike the steps above, so this step cannot
    // make creation fail. The same holds for the pipeline cache below.
    ctx->gpu_timer_ = GpuTimer::create(*ctx->instance_, ctx->gpu_.physical_device, device,
                                       ctx->gpu_.graphics.family_index);

    // Pipeline cache data is tied to the device and driver that wrote it, and these properties
    // identify them for the loader.
    VkPhysicalDeviceProperties properties{};
    ctx->instance_->fns().vkGetPhysicalDeviceProperties(ctx->gpu_.physical_device, &properties);
    ctx->pipeline_cache_ = load_pipeline_cache(device, properties);

    // Records the inputs this swapchain was built from, so that the frame loop starts with them as
    // its last known values.
    ctx->frame_.last_viewport = viewport;
    ctx->frame_.last_render_rect = render_rect;
    ctx->frame_.last_pre_transform = pre_transform;
    return ctx;
}

// Also usable after creation, once a swapchain is in place: it reads the current swapchain and
// replaces the members. An error leaves the members assigned before it with their new values, so
// the set is consistent only after success.
util::Result<void> VulkanContext::create_image_attachments(
    const ViewRect& render_rect, VkSurfaceTransformFlagBitsKHR pre_transform) {
    const std::shared_ptr<Device>& device = gpu_.device;
    const std::size_t image_count = swapchain_->images().size();
    // The framebuffers are as large as the render rectangle, which a surface's maximum extent
    // may have made larger than the swapchain; attachments must cover the framebuffer.
    const VkExtent2D render_size = rotated_size(render_rect, pre_transform);
    const VkExtent2D chain_extent = swapchain_->extent();
    // The maximum is taken for each axis separately. A 1000x2000 swapchain with a 1200x1900 render
    // size gives 1200x2000 attachments, while the framebuffer stays 1200x1900.
    const VkExtent2D attachment_extent{std::max(chain_extent.width, render_size.width),
                                       std::max(chain_extent.height, render_size.height)};

    KTRY_ASSIGN(depth_textures_, create_depth_textures(device, depth_format_, attachment_extent,
                                                       msaa_samples_, image_count));

    // The colour format is the swapchain's because a multisample resolve needs source and
    // destination of the same format. With a single sample this member is left as it is.
    if (msaa_samples_ != VK_SAMPLE_COUNT_1_BIT) {
        KTRY_ASSIGN(auto multisample,
                    create_multisample_textures(device, swapchain_->format().format,
                                                attachment_extent, msaa_samples_, image_count));
        multisample_textures_ = std::move(multisample);
    }

    // The size has already been rotated by the pre-transform, so the rectangle starts at the
    // origin and must not be rotated again.
    const ViewRect framebuffer_rect{0.0f, 0.0f, static_cast<float>(render_size.width),
                                    static_cast<float>(render_size.height)};
    const std::vector<VkImageView> target_views = texture_views(swapchain_->color_targets());
    const std::vector<VkImageView> depth_views = texture_views(depth_textures_);
    const std::vector<VkImageView> multisample_views = texture_views(multisample_textures_);
    KTRY_ASSIGN(framebuffers_, create_framebuffers(device, render_pass_->handle(), framebuffer_rect,
                                                   target_views, depth_views, multisample_views));
    return util::Ok();
}

// Device and layout are shared with the build, but the pass and cache go as raw handles without
// ownership. A build must therefore end before those members do, which is why the destructor joins
// builds first. A member that does not exist yields a null handle.
PipelineBuildContext VulkanContext::build_context() const {
    return PipelineBuildContext{
        .device = gpu_.device,
        .frame_set_layout = frame_set_layout_,
        .render_pass = render_pass_ ? render_pass_->handle() : VK_NULL_HANDLE,
        .pipeline_cache = pipeline_cache_ ? pipeline_cache_->handle() : VK_NULL_HANDLE,
        .samples = msaa_samples_,
    };
}

// The buffer comes back unrecorded and nothing here tracks it. Command pools need external
// synchronisation, so calls must not overlap with other use of the compute pool.
util::Result<VkCommandBuffer> VulkanContext::allocate_command_buffer() {
    const Device& device = *gpu_.device;
    VkCommandBufferAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    info.commandPool = compute_command_pool_->handle();
    info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = 1;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    const VkResult result = device.fns().vkAllocateCommandBuffers(device.handle(), &info, &cmd);
    if (result != VK_SUCCESS) {
        return util::Error::vk(result);
    }
    return cmd;
}

util::Result<void> VulkanContext::wait_idle() const {
    // vkDeviceWaitIdle has no bound. A fence submitted alone signals once everything queued
    // before it ended, and its wait has one; the device wait after them returns at once.
    std::vector<VkQueue> waited;
    // Graphics and compute may be the same VkQueue; the list of waited handles then keeps it from
    // being drained twice.
    for (const Queue& queue : {gpu_.graphics, gpu_.compute}) {
        if (queue.handle == VK_NULL_HANDLE ||
            std::find(waited.begin(), waited.end(), queue.handle) != waited.end()) {
            continue;
        }
        waited.push_back(queue.handle);
        // Created unsignalled, as vkQueueSubmit requires; a signalled fence would also end the
        // wait before the queue had drained.
        KTRY_ASSIGN(Fence drained, Fence::create(gpu_.device, false));
        KTRY(util::vk_check(
            gpu_.device->fns().vkQueueSubmit(queue.handle, 0, nullptr, drained.handle())));
        if (util::Result<void> ended = drained.wait(); !ended.ok()) {
            // The fence may still be signalled later; it must outlive that.
            graphics_command_pool_->keep_until_destroyed(std::move(drained));
            return ended;
        }
    }
    return util::vk_check(gpu_.device->wait_idle());
}

// The order matters: build threads use the device, so they are joined before it is waited on, and
// the GPU must be done before members are destroyed. Results are dropped because a destructor has
// no caller to report to.
VulkanContext::~VulkanContext() {
    pipelines_.join_builds();
    // Bounded, unlike the device's idle wait below, which would hold on for a draw that never
    // ends.
    (void)unfinished_renders_.wait_all();
    // The device is null when creation failed before or at the device step; there is then no GPU
    // work to wait for.
    if (gpu_.device != nullptr) {
        (void)gpu_.device->wait_idle();
        // Vulkan requires a surface to outlive the swapchains made on it. If the device may not be
        // destroyed, the surface is kept as well instead of going with the other members.
        if (!gpu_.device->may_destroy() && surface_) {
            surface_->keep_for_the_process();
        }
    }
    // The members go now, in reverse order of their declaration.
}

}  // namespace core::vulkan
