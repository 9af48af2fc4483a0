#pragma once

#include <vulkan/vulkan_core.h>

#include "vulkan/records/render_target_anchor.h"
#include "vulkan/render_target.h"
#include "vulkan/render_target_regions.h"
#include "vulkan/render_target_registry.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace core::vulkan {

class VulkanContext;

// The scene previews' render targets: one per shown preview, a pool of retired ones for
// reuse, and where the update thread last placed the anchored previews. Targets are made
// with the context's main pass, which outlives them. Render thread only.
class PreviewTargets {
  public:
    explicit PreviewTargets(VulkanContext& context) : context_(&context) {}
    PreviewTargets(const PreviewTargets&) = delete;
    PreviewTargets& operator=(const PreviewTargets&) = delete;

    // Where the update thread last placed the anchored previews.
    void set_target_placements(std::vector<RenderTargetPlacement> placements);
    const std::vector<RenderTargetPlacement>& placements() const { return placements_; }
    // Gives every spec a target of its pixel size (a settled pooled one of that size, else a
    // new one), retires the others into the pool and trims it. A rotated display gives no
    // spec a target. Logs "Failed to create drelvane target: {}" and retries next frame.
    void update_preview_targets(const std::vector<RenderTargetSpec>& specs,
                                VkSurfaceTransformFlagBitsKHR pre_transform);
    // Draws the previews the policy picks into their targets with the main pass, then marks
    // the ready ones.
    void draw_previews(VkCommandBuffer cmd, std::uint32_t image_index,
                       const std::vector<RenderTargetSpec>& specs);
    // Blits the visible parts of every preview into `color_target`, which the main pass left
    // in `target_layout` after `target_access`. `frame` gives the insets, scales and frame
    // size. True when a blit was recorded (the colour target is then in TRANSFER_DST after
    // transfer writes).
    bool copy_previews(VkCommandBuffer cmd, const std::vector<RenderTargetSpec>& specs,
                       VkImage color_target, const RegionMapping& frame,
                       VkImageLayout target_layout, VkAccessFlags target_access);
    // Whether every object of the preview scene has what it needs to be drawn.
    bool preview_ready(std::uint64_t id) const;

    // The preview's target; null when it has none.
    const RenderTarget* target(std::uint64_t id) const;
    std::size_t target_count() const { return targets_.size(); }
    bool empty() const { return targets_.empty(); }
    const std::vector<PooledRenderTarget>& pool() const { return pool_; }

  private:
    VulkanContext* context_;
    std::unordered_map<std::uint64_t, RenderTarget> targets_;
    std::vector<PooledRenderTarget> pool_;
    std::vector<RenderTargetPlacement> placements_;
};

}  // namespace core::vulkan
