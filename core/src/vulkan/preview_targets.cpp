/*
 * Keeps an offscreen target for each scene preview, draws the scene into it and copies the visible
 * parts into the frame. `update_preview_targets` first matches the targets to the specs, reusing
 * retired ones from a pool; `draw_previews` then records the render passes, and `copy_previews`
 * the blits. The last two share each target's `color_layout`: a draw leaves it as a color
 * attachment, a copy as a transfer source, and each reads it to choose its barriers.
 * `render_count` links one frame to the next by telling the policy whether a preview still has to
 * be drawn.
 */
#include "vulkan/preview_targets.h"

#include "util/log.h"
#include "vulkan/color_barrier.h"
#include "vulkan/command_recorder.h"
#include "vulkan/preview_policy.h"
#include "vulkan/target_pool.h"
#include "vulkan/vulkan_context.h"

#include <algorithm>
#include <array>
#include <utility>

namespace core::vulkan {

namespace {

constexpr const char* kTarget = "core::vulkan::vulkan_context";

// Slot i describes pool entry i, so an index chosen from the slots can be used on the pool.
std::vector<PoolSlot> pool_slots(const std::vector<PooledRenderTarget>& pool) {
    std::vector<PoolSlot> slots;
    slots.reserve(pool.size());
    for (const PooledRenderTarget& entry : pool) {
        slots.push_back({entry.retired_at, entry.target.width(), entry.target.height()});
    }
    return slots;
}

// Takes entry `index` out, moving the last one into its place.
RenderTarget take_from_pool(std::vector<PooledRenderTarget>& pool, std::size_t index) {
    // This changes the order of the pool, so slots made before the call no longer match and have
    // to be made again.
    RenderTarget taken = std::move(pool[index].target);
    if (index + 1 != pool.size()) {
        pool[index] = std::move(pool.back());
    }
    pool.pop_back();
    return taken;
}

}  // namespace

void PreviewTargets::update_preview_targets(const std::vector<RenderTargetSpec>& specs,
                                            VkSurfaceTransformFlagBitsKHR pre_transform) {
    std::unordered_map<std::uint64_t, TargetPixelSize> desired;
    // With any other transform `desired` stays empty, so the loops below retire the targets and
    // make no new ones.
    if (pre_transform == VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR) {
        desired = desired_target_sizes(specs);
    }

    for (auto it = targets_.begin(); it != targets_.end();) {
        const TargetPixelSize size{it->second.width(), it->second.height()};
        if (target_needs_retire(it->first, size, desired)) {
            // Pooled rather than destroyed, because frames in flight may still use the images. The
            // frame number lets the pool rules tell how long ago that was.
            pool_.push_back({context_->frame_loop().frame_counter, std::move(it->second)});
            it = targets_.erase(it);
        } else {
            ++it;
        }
    }

    // In spec order, so that which preview gets which pooled target does not depend on the
    // map's iteration order.
    for (const RenderTargetSpec& spec : specs) {
        auto wanted = desired.find(spec.id);
        // The second test also covers an id listed twice: its first spec has already made the
        // target.
        if (wanted == desired.end() || targets_.contains(spec.id)) {
            continue;
        }
        const TargetPixelSize size = wanted->second;
        const std::vector<PoolSlot> slots = pool_slots(pool_);
        if (auto index = reusable_pool_slot(slots, size.width, size.height,
                                            context_->frame_loop().frame_counter)) {
            RenderTarget reused = take_from_pool(pool_, *index);
            // The picture left in it is not this preview's. A count of 0 is below the 2 that
            // `preview_should_draw` asks for, so it is drawn again whatever the scrolling or clip.
            reused.render_count = 0;
            targets_.emplace(spec.id, std::move(reused));
            continue;
        }
        const RenderTargetFormat format{
            .render_pass = context_->render_pass()->handle(),
            .color_format = context_->swapchain()->format().format,
            .depth_format = context_->depth_format(),
            .samples = context_->msaa_samples(),
        };
        util::Result<RenderTarget> made =
            RenderTarget::create(context_->gpu().device, format, size.width, size.height);
        // The id stays without a target, so drawing and copying pass over it, and the next update
        // tries again.
        if (!made.ok()) {
            KLOG_ERROR(kTarget, "Failed to create drelvane target: {}", made.error().description());
            continue;
        }
        targets_.emplace(spec.id, std::move(made).value());
    }

    // Frees one entry per turn and makes the slots again each time, since taking an entry out
    // reorders the pool.
    while (true) {
        const std::vector<PoolSlot> slots = pool_slots(pool_);
        const std::optional<std::size_t> index =
            pool_slot_to_trim(slots, context_->frame_loop().frame_counter);
        if (!index) {
            break;
        }
        // Destroyed at the end of this turn, which is what frees its images.
        RenderTarget released = take_from_pool(pool_, *index);
    }
}

void PreviewTargets::set_target_placements(std::vector<RenderTargetPlacement> placements) {
    placements_ = std::move(placements);
}

// Begins a render pass of its own for each preview, so `cmd` must be recording outside any render
// pass.
void PreviewTargets::draw_previews(VkCommandBuffer cmd, std::uint32_t image_index,
                                   const std::vector<RenderTargetSpec>& specs) {
    const DeviceFunctions& fns = context_->gpu().device->fns();
    std::array<VkClearValue, 2> clear_values{};
    // Transparent black, so the parts a scene leaves empty have zero alpha; depth starts at 1.0,
    // the far end of the viewport's range.
    clear_values[0].color = {{0.0f, 0.0f, 0.0f, 0.0f}};
    clear_values[1].depthStencil = {1.0f, 0};
    // Read once, so that all previews of this frame are judged by the same answer.
    const bool scrolling = context_->preview_registry().scrolling();

    std::vector<std::uint64_t> drawn;
    for (const RenderTargetSpec& spec : specs) {
        auto found = targets_.find(spec.id);
        if (found == targets_.end()) {
            continue;
        }
        RenderTarget& target = found->second;
        const bool draw = preview_should_draw({
            .id = spec.id,
            .render_count = target.render_count,
            .scrolling = scrolling,
            .spec_count = specs.size(),
            .frame_counter = context_->frame_loop().frame_counter,
            .rect = spec.rect,
            .clip = spec.clip,
        });
        if (!draw) {
            continue;
        }
        // Ordering alone is enough for a write after a read, so no memory access is named. A
        // target not copied since its last draw skips this.
        if (target.color_layout == VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL) {
            // An earlier frame's copy may still be reading the picture this pass overwrites.
            CommandRecorder(*context_->gpu().device, cmd)
                .execution_barrier(VK_PIPELINE_STAGE_TRANSFER_BIT,
                                   VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
        }
        const VkExtent2D extent{target.width(), target.height()};
        VkRenderPassBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        begin.renderPass = context_->render_pass()->handle();
        begin.framebuffer = target.framebuffer();
        begin.renderArea = {{0, 0}, extent};
        begin.clearValueCount = static_cast<std::uint32_t>(clear_values.size());
        begin.pClearValues = clear_values.data();
        fns.vkCmdBeginRenderPass(cmd, &begin, VK_SUBPASS_CONTENTS_INLINE);
        // Viewport and scissor are set again for each preview, because targets can differ in size
        // and the command buffer keeps the last values.
        VkViewport viewport{};
        viewport.width = static_cast<float>(extent.width);
        viewport.height = static_cast<float>(extent.height);
        viewport.minDepth = 0.0f;
        viewport.maxDepth = 1.0f;
        fns.vkCmdSetViewport(cmd, 0, 1, &viewport);
        const VkRect2D scissor{{0, 0}, extent};
        fns.vkCmdSetScissor(cmd, 0, 1, &scissor);
        // Draws only the objects of this preview's id.
        context_->draw_render_objects(cmd, image_index, {spec.id});
        fns.vkCmdEndRenderPass(cmd);
        drawn.push_back(spec.id);
    }

    for (const std::uint64_t id : drawn) {
        // `drawn` holds only ids found in `targets_` above, and nothing is removed in between, so
        // `at` finds them.
        RenderTarget& target = targets_.at(id);
        const bool ready = preview_ready(id);
        if (ready) {
            context_->preview_registry().mark_ready(id);
        }
        // Two ready draws in a row take the count from 0 to 2, after which the policy may skip the
        // preview. A draw that is not ready sets it back to 0.
        target.render_count = next_render_count(target.render_count, ready);
        // Tells `copy_previews` which layout its barrier has to start from.
        target.color_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    }
}

// Returns false with nothing recorded, `color_target` still being in `target_layout`. On true,
// `color_target` is left in the transfer destination layout, and the caller has to move it on from
// there.
bool PreviewTargets::copy_previews(VkCommandBuffer cmd, const std::vector<RenderTargetSpec>& specs,
                                   VkImage color_target, const RegionMapping& frame,
                                   VkImageLayout target_layout, VkAccessFlags target_access) {
    struct Copy {
        // Points into `targets_`, which must not gain or lose entries until the blits are
        // recorded.
        const RenderTarget* target;
        std::vector<TargetRegion> regions;
    };
    std::vector<Copy> copies;
    std::vector<VkImageMemoryBarrier> barriers;
    for (const RenderTargetSpec& spec : specs) {
        auto found = targets_.find(spec.id);
        if (found == targets_.end()) {
            continue;
        }
        RenderTarget& target = found->second;
        // The frame's values are shared; only the rectangle and the target size are set for each
        // preview.
        RegionMapping mapping = frame;
        mapping.rect = spec.rect;
        mapping.target_width = target.width();
        mapping.target_height = target.height();
        std::vector<TargetRegion> regions = visible_target_regions(spec, mapping);
        if (regions.empty()) {
            continue;
        }
        // A preview that was skipped this frame is still a transfer source from its last copy and
        // needs no barrier.
        if (target.color_layout != VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL) {
            barriers.push_back(color_barrier(target.color().image(),
                                             VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                                             VK_ACCESS_TRANSFER_READ_BIT, target.color_layout,
                                             VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL));
            // Updated while recording, so a second spec with the same id does not ask for the same
            // transition twice.
            target.color_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        }
        copies.push_back({&target, std::move(regions)});
    }
    if (copies.empty()) {
        return false;
    }

    const CommandRecorder commands(*context_->gpu().device, cmd);
    // The frame image joins the previews' barriers, so one call moves every image before the first
    // blit.
    barriers.push_back(color_barrier(color_target, target_access, VK_ACCESS_TRANSFER_WRITE_BIT,
                                     target_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL));
    commands.barrier(VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                     barriers);

    for (const Copy& copy : copies) {
        for (const TargetRegion& region : copy.regions) {
            VkImageBlit blit{};
            blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            blit.srcOffsets[0] = {region.source.x0, region.source.y0, 0};
            // The second corner is exclusive, and depth runs from 0 to 1 because the images are
            // flat.
            blit.srcOffsets[1] = {region.source.x1, region.source.y1, 1};
            blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            blit.dstOffsets[0] = {region.destination.x0, region.destination.y0, 0};
            blit.dstOffsets[1] = {region.destination.x1, region.destination.y1, 1};
            // Linear filtering smooths the result where the source and destination regions differ
            // in size.
            commands.blit(copy.target->color().image(), color_target, blit, VK_FILTER_LINEAR);
        }
    }
    return true;
}

bool PreviewTargets::preview_ready(std::uint64_t id) const {
    const RenderObjects& render_objects = context_->render_objects();
    // Has to live until the call below returns, since the map is passed on by pointer. If nothing
    // could be read, null is passed and the preview counts as not ready.
    auto objects = render_objects.read();
    return preview_objects_ready(
        id, objects ? &*objects : nullptr, render_objects.pending_objects(),
        render_objects.pending_textures(),
        [this](const std::string& name) { return context_->pipelines().contains(name); });
}

// Null when the preview has no target. The pointer is good only until an update retires that
// target.
const RenderTarget* PreviewTargets::target(std::uint64_t id) const {
    const auto found = targets_.find(id);
    return found != targets_.end() ? &found->second : nullptr;
}

}  // namespace core::vulkan
