/*
 * Records the commands of one frame: shadow passes and preview targets first, then the main scenes
 * into an offscreen colour target, then the previews copied into that target, and last a blit of
 * it to the swapchain image. Two locals carry the colour target's layout and last access from step
 * to step, so the barrier before the blit starts from what was really done to it. Per-scene
 * uniforms and shadow bindings are brought up to date before any main draw, since the draws bind
 * descriptor sets looked up by owning scene. Drawing gathers its list before recording it, so that
 * draws under a covering one can be dropped.
 */
#include "vulkan/vulkan_context.h"

#include "util/log.h"
#include "vulkan/color_barrier.h"
#include "vulkan/command_recorder.h"
#include "vulkan/descriptor_set.h"
#include "vulkan/final_blit.h"
#include "vulkan/quad_cover.h"
#include "vulkan/render_target_registry.h"
#include "vulkan/shadow_push_range.h"

#include <algorithm>
#include <array>

namespace core::vulkan {

namespace {

constexpr const char* kTarget = "core::vulkan::vulkan_context";

// An empty owner list matches nothing, so a pass without scenes records no draws.
bool owned_by_any(std::uint64_t object_id, const std::vector<std::uint64_t>& owners) {
    return std::find(owners.begin(), owners.end(), object_owner(object_id)) != owners.end();
}

}  // namespace

// The index is checked against every per-image list before anything is touched, so an error from
// that check leaves the command buffer as it was. The caller must have waited for this image's
// earlier submission, because a command buffer may not be reset while it is pending. Render sizes
// are those of the offscreen picture before rotation; viewport sizes and insets describe where it
// lands.
util::Result<void> VulkanContext::record_frame(std::uint32_t image_index,
                                               const std::vector<std::uint64_t>& active_scene_ids,
                                               float viewport_width, float viewport_height,
                                               float render_width, float render_height,
                                               const ViewRect& insets) {
    if (!swapchain_ || image_index >= command_buffers_.size() ||
        image_index >= framebuffers_.size() || image_index >= swapchain_->images().size()) {
        return util::Error::text("no frame objects for this image");
    }
    const DeviceFunctions& fns = gpu_.device->fns();
    const CommandBuffer& command_buffer = command_buffers_[image_index];
    const VkCommandBuffer cmd = command_buffer.handle();

    KTRY(util::vk_check(fns.vkResetCommandBuffer(cmd, 0)));
    KTRY(command_buffer.begin_one_time());
    // Opened before the first pass and closed after the last barrier, so the measured span holds
    // the whole frame.
    if (gpu_timer_) {
        gpu_timer_->begin(cmd, image_index);
    }

    // Preview scenes are prepared like the others but drawn only into their own targets.
    std::vector<RenderTargetSpec> specs = previews_->specs();
    const std::vector<std::uint64_t> prepared_ids =
        ids_with_render_targets(active_scene_ids, specs);
    apply_placements(specs, preview_targets_.placements());
    // Both tests are needed: a scene marked as a preview stays out of the main pass even in a
    // frame where it has no spec.
    std::vector<std::uint64_t> main_ids;
    for (const std::uint64_t id : prepared_ids) {
        const bool has_spec = std::any_of(specs.begin(), specs.end(),
                                          [&](const RenderTargetSpec& s) { return s.id == id; });
        if (!has_spec && !previews_->is_preview(id)) {
            main_ids.push_back(id);
        }
    }
    // Must come before previews_shown is worked out, which asks whether any targets exist.
    preview_targets_.update_preview_targets(specs, swapchain_->pre_transform());
    // With a rotated swapchain previews are neither drawn nor copied; both later steps hang on
    // this one flag.
    const bool previews_shown =
        swapchain_->pre_transform() == VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR && !specs.empty() &&
        !preview_targets_.empty();

    // Indexed by attachment: colour first, then depth, in the order the render pass declares them.
    // Depth 1.0 is the far end of the viewport's 0 to 1 range.
    std::array<VkClearValue, 2> clear_values{};
    clear_values[0].color = {{0.0f, 0.0f, 0.0f, 0.0f}};
    clear_values[1].depthStencil = {1.0f, 0};

    const VkSurfaceTransformFlagBitsKHR pre_transform = swapchain_->pre_transform();
    const bool quarter_turn = swaps_width_and_height(pre_transform);
    const VkExtent2D render_extent =
        rotated_size({0.0f, 0.0f, render_width, render_height}, pre_transform);

    // Runs while no render pass is open, because the shadow pass needs its own and render passes
    // cannot nest. Descriptor updates also belong here: changing an ordinary set after it was
    // bound would invalidate the command buffer.
    for (const std::uint64_t id : prepared_ids) {
        // A failure to ensure the uniforms does not end the frame. Draws that need a frame set are
        // skipped later if their owner has none for this image.
        if (scene_frames_.frame_uniforms(id) != nullptr) {
            (void)scene_frames_.ensure_frame_uniforms(id);
            scene_frames_.write_frame_uniforms(id, image_index);
        }
        if (const ShadowLight* light = scene_frames_.shadow_light(id)) {
            util::Result<void> shadow = scene_frames_.ensure_shadow_resources(id, *light);
            if (!shadow.ok()) {
                // The description goes only to the log; the caller receives just the generic
                // Vulkan code.
                KLOG_ERROR(kTarget, "ensure_shadow_resources failed: {}",
                           shadow.error().description());
                return util::Error::vk(VK_ERROR_UNKNOWN);
            }
            // A scene may have a light and still no shadow map, in which case only the pass is
            // left out and the binding is refreshed all the same.
            if (scene_frames_.shadow_map(id) != nullptr) {
                scene_frames_.record_shadow_pass(cmd, id);
            }
        }
        scene_frames_.refresh_shadow_binding(id);
    }

    if (previews_shown) {
        preview_targets_.draw_previews(cmd, image_index, specs);
    }

    const Texture& color_target = swapchain_->color_targets()[image_index];
    // The render area of a pass must lie inside its framebuffer. For example, a render width of
    // 1920 on a target 1280 wide gives a pass width of 1280.
    const VkExtent2D target_extent{color_target.desc().width, color_target.desc().height};
    // A render size that changed without a rebuild must not reach past the framebuffer.
    const VkExtent2D pass_extent{std::min(render_extent.width, target_extent.width),
                                 std::min(render_extent.height, target_extent.height)};
    // This state stands if the pass below is skipped. A transition from UNDEFINED is valid
    // whatever layout the image is in, but drops its contents.
    VkImageLayout target_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkAccessFlags target_access = 0;
    if (pass_extent.width > 0 && pass_extent.height > 0) {
        VkRenderPassBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        begin.renderPass = render_pass_->handle();
        begin.framebuffer = framebuffers_[image_index].handle();
        begin.renderArea = {{0, 0}, pass_extent};
        begin.clearValueCount = static_cast<std::uint32_t>(clear_values.size());
        begin.pClearValues = clear_values.data();
        fns.vkCmdBeginRenderPass(cmd, &begin, VK_SUBPASS_CONTENTS_INLINE);

        // The viewport keeps the full render size while the scissor is cut to the pass, so a size
        // that outgrew the target crops the picture instead of squeezing it. At a quarter turn the
        // sides swap: 800 by 600 gives a viewport 600 wide and 800 high.
        VkViewport viewport{};
        viewport.width = quarter_turn ? render_height : render_width;
        viewport.height = quarter_turn ? render_width : render_height;
        viewport.minDepth = 0.0f;
        viewport.maxDepth = 1.0f;
        fns.vkCmdSetViewport(cmd, 0, 1, &viewport);
        const VkRect2D scissor{{0, 0}, pass_extent};
        fns.vkCmdSetScissor(cmd, 0, 1, &scissor);

        // Passing the viewport size is what allows covered draws to be dropped.
        draw_render_objects(
            cmd, image_index, main_ids,
            VkExtent2D{std::uint32_t(viewport.width), std::uint32_t(viewport.height)});
        fns.vkCmdEndRenderPass(cmd);
        // Must agree with the final layout of the render pass, as the next barrier names it as the
        // old layout.
        target_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        target_access = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    }

    // Insets run left, top, right, bottom.
    const float content_width = viewport_width - insets[0] - insets[2];
    const float content_height = viewport_height - insets[1] - insets[3];
    // The positive sizes also guard the divisions below. With a viewport 1000 wide, insets of 50
    // on both sides and a render width of 450, the content is 900 wide and scale_x is 0.5.
    if (previews_shown && content_width > 0.0f && content_height > 0.0f) {
        // Regions are cut to the pass extent: a render size that outgrew the colour target
        // must not send a blit past its edge.
        const RegionMapping frame{
            .left = insets[0],
            .top = insets[1],
            .scale_x = render_width / content_width,
            .scale_y = render_height / content_height,
            .frame_width = pass_extent.width,
            .frame_height = pass_extent.height,
        };
        // A true result means the target was left as a transfer destination, so the tracked state
        // moves on and the next barrier waits for these writes.
        if (preview_targets_.copy_previews(cmd, specs, color_target.image(), frame, target_layout,
                                           target_access)) {
            target_layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
            target_access = VK_ACCESS_TRANSFER_WRITE_BIT;
        }
    }

    const VkImage swapchain_image = swapchain_->images()[image_index];
    // The colour target becomes the blit source from whichever state was tracked. The swapchain
    // image starts from UNDEFINED, so nothing of its earlier contents may be relied on.
    const std::array<VkImageMemoryBarrier, 2> to_transfer{
        color_barrier(color_target.image(), target_access, VK_ACCESS_TRANSFER_READ_BIT,
                      target_layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL),
        color_barrier(swapchain_image, 0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL),
    };
    const CommandRecorder commands(*gpu_.device, cmd);
    // The source stages cover each state the target can arrive in: untouched, rendered to, or last
    // written by the preview copy.
    commands.barrier(VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT |
                         VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                         VK_PIPELINE_STAGE_TRANSFER_BIT,
                     VK_PIPELINE_STAGE_TRANSFER_BIT, to_transfer);

    const std::optional<FinalBlit> blit =
        clamp_final_blit(final_blit_rects(pre_transform, render_width, render_height,
                                          viewport_width, viewport_height, insets),
                         target_extent, swapchain_->extent());
    if (blit) {
        // Source offsets are in colour target pixels, destination offsets in swapchain pixels.
        // Depth runs from 0 to 1 because a 2D image is one slice deep.
        VkImageBlit region{};
        region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.srcOffsets[0] = {blit->source.x0, blit->source.y0, 0};
        region.srcOffsets[1] = {blit->source.x1, blit->source.y1, 1};
        region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.dstOffsets[0] = {blit->destination.x0, blit->destination.y0, 0};
        region.dstOffsets[1] = {blit->destination.x1, blit->destination.y1, 1};
        commands.blit(color_target.image(), swapchain_image, region, VK_FILTER_LINEAR);
    } else {
        // Nothing to copy: present the clear colour rather than whatever the image held.
        const VkImageSubresourceRange whole{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        commands.clear_color(swapchain_image, clear_values[0].color, whole);
    }

    // Presentation requires the PRESENT_SRC layout, so this transition must follow the last write
    // to the image.
    commands.barrier(
        VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT,
        color_barrier(swapchain_image, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_MEMORY_READ_BIT,
                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR));

    if (gpu_timer_) {
        gpu_timer_->end(cmd, image_index);
    }
    // The vkCmd calls return nothing, so a failure while recording, such as running out of memory,
    // is only reported here.
    return command_buffer.end();
}

// Answers true only when the draw is sure to cover the viewport. False is the cautious answer: it
// costs some overdraw, whereas a wrong true would make visible objects vanish. Six indices are the
// two triangles of a square.
bool VulkanContext::hides_earlier_draws(const RenderObject* object, const Pipeline* pipeline,
                                        std::uint64_t owner, const VkExtent2D& viewport) const {
    const Pipeline::Info& info = pipeline->info();
    if (!info.hides_below || !object->unit_square || object->instance_count == 0 ||
        object->index_buffer == nullptr || object->index_count != 6) {
        return false;
    }
    const FrameUboBytes* frame = scene_frames_.frame_uniforms(owner);
    // Without the camera matrices coverage cannot be worked out.
    if (frame == nullptr) {
        return false;
    }
    // The frame block starts with the view matrix, then the projection.
    return unit_square_covers_viewport(mat4_at(*frame, 64), mat4_at(*frame, 0), object->model,
                                       float(viewport.width), float(viewport.height),
                                       info.cull_mode, info.front_face);
}

// Call with a render pass open and the viewport and scissor already set. Without a viewport
// argument no draw is dropped as covered.
void VulkanContext::draw_render_objects(VkCommandBuffer cmd, std::uint32_t image_index,
                                        const std::vector<std::uint64_t>& owner_ids,
                                        std::optional<VkExtent2D> viewport) {
    // Names are copied out so that the read handle is gone before the material sets are made; the
    // second read below then finds the sets ready.
    std::vector<std::string> material_pipelines;
    if (auto objects = render_objects_.read()) {
        for (const auto& [id, object] : *objects) {
            if (!owned_by_any(id, owner_ids)) {
                continue;
            }
            auto pipeline = pipelines_.find(object.pipeline_name);
            // Three layouts mean frame, material and object sets; two mean frame and object; one
            // means the frame set alone.
            if (pipeline != pipelines_.end() && pipeline->second.set_layouts().size() == 3) {
                material_pipelines.push_back(object.pipeline_name);
            }
        }
    }
    // Unique removes only neighbouring repeats, hence the sort: b, a, b becomes a, b, and each set
    // is ensured once.
    std::sort(material_pipelines.begin(), material_pipelines.end());
    material_pipelines.erase(std::unique(material_pipelines.begin(), material_pipelines.end()),
                             material_pipelines.end());
    for (const std::string& name : material_pipelines) {
        (void)materials_.ensure_material_set(name);
    }

    // Held until the end of the function, because the draw list points into this map.
    auto objects = render_objects_.read();
    if (!objects) {
        return;
    }
    std::vector<std::uint64_t> ids;
    for (const auto& entry : *objects) {
        if (owned_by_any(entry.first, owner_ids)) {
            ids.push_back(entry.first);
        }
    }
    // Lower owners first, and within one owner lower entity numbers.
    std::sort(ids.begin(), ids.end());

    // First what each object would draw with, so that a draw hiding all before it is known
    // before anything is recorded.
    struct Draw {
        // Both pointers are borrowed from the object and pipeline maps, so neither entry may be
        // removed while the list is in use.
        const RenderObject* object;
        const Pipeline* pipeline;
        std::uint64_t owner;
        // The position in this list is the set number, since binding starts at set 0.
        std::vector<VkDescriptorSet> sets;
    };
    std::vector<Draw> draws;
    draws.reserve(ids.size());
    for (const std::uint64_t id : ids) {
        const RenderObject& object = objects->at(id);
        // No instances draw nothing, and an instanced pipeline would lack its buffer.
        if (!object.visible || object.vertex_buffer == nullptr || object.instance_count == 0) {
            continue;
        }
        auto found = pipelines_.find(object.pipeline_name);
        if (found == pipelines_.end()) {
            continue;
        }
        const Pipeline& pipeline = found->second;
        const std::size_t set_count = pipeline.set_layouts().size();
        const std::uint64_t owner = object_owner(id);

        std::vector<VkDescriptorSet> sets;
        if (set_count > 0) {
            const std::vector<FrameSet>* owner_sets = scene_frames_.frame_sets(owner);
            if (owner_sets == nullptr || image_index >= owner_sets->size() ||
                (*owner_sets)[image_index].set == VK_NULL_HANDLE) {
                continue;
            }
            sets.push_back((*owner_sets)[image_index].set);
        }
        // The material goes in before the object set, which is therefore set 2 with three layouts
        // and set 1 with two. A missing set skips the object, as drawing without it would be
        // invalid.
        if (set_count == 3) {
            const PooledDescriptorSet* material = materials_.material_set(object.pipeline_name);
            if (material == nullptr) {
                continue;
            }
            sets.push_back(material->handle());
        }
        if (set_count >= 2) {
            if (!object.object_set) {
                continue;
            }
            sets.push_back(object.object_set->handle());
        }
        draws.push_back({&object, &pipeline, owner, std::move(sets)});
    }

    // Draws before one that replaces every sample of the viewport cannot show; those that
    // write no depth leave nothing behind either, so they are left out.
    std::size_t first_shown = 0;
    if (viewport) {
        // Searching from the back finds the last covering draw. With five draws of which 1 and 3
        // cover, first_shown is 3, and 0 to 2 are left out unless they write depth. The decrement
        // inside the test keeps the unsigned index valid, also for an empty list.
        for (std::size_t i = draws.size(); i-- > 0;) {
            if (hides_earlier_draws(draws[i].object, draws[i].pipeline, draws[i].owner,
                                    *viewport)) {
                first_shown = i;
                break;
            }
        }
    }

    const DeviceFunctions& fns = gpu_.device->fns();
    for (std::size_t i = 0; i < draws.size(); ++i) {
        const RenderObject& object = *draws[i].object;
        const Pipeline& pipeline = *draws[i].pipeline;
        const std::uint64_t owner = draws[i].owner;
        const std::vector<VkDescriptorSet>& sets = draws[i].sets;
        // Draws that write depth stay, because later depth tests can depend on them.
        if (i < first_shown && !pipeline.info().depth_write) {
            continue;
        }

        fns.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline());
        const VkDeviceSize offset = 0;
        const VkBuffer vertex_buffer = object.vertex_buffer->handle();
        fns.vkCmdBindVertexBuffers(cmd, pipeline.vertex_binding(), 1, &vertex_buffer, &offset);
        if (object.instance_buffer != nullptr) {
            const VkBuffer instance_buffer = object.instance_buffer->handle();
            fns.vkCmdBindVertexBuffers(cmd, pipeline.instance_binding(), 1, &instance_buffer,
                                       &offset);
        }
        if (!sets.empty()) {
            fns.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout(), 0,
                                        static_cast<std::uint32_t>(sets.size()), sets.data(), 0,
                                        nullptr);
        }
        // Pushed for each draw, since the layout and the stages come from its pipeline. Nothing is
        // pushed when the owner has no shadow block or the pipeline has no matching range.
        if (const ShadowUniformBytes* block = scene_frames_.shadow_uniforms(owner)) {
            if (auto stages = shadow_push_stages(pipeline.push_constant_ranges())) {
                fns.vkCmdPushConstants(cmd, pipeline.layout(), *stages, 0,
                                       static_cast<std::uint32_t>(block->size()), block->data());
            }
        }
        if (object.index_buffer != nullptr) {
            // Index buffers must hold 32-bit indices; 16-bit data would be read as wrong vertices.
            fns.vkCmdBindIndexBuffer(cmd, object.index_buffer->handle(), 0, VK_INDEX_TYPE_UINT32);
            fns.vkCmdDrawIndexed(cmd, object.index_count, object.instance_count, 0, 0, 0);
        } else {
            fns.vkCmdDraw(cmd, object.vertex_count, object.instance_count, 0, 0);
        }
    }
}

}  // namespace core::vulkan
