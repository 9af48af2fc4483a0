/*
 * Forwards each question about previews to the process-wide render target functions, so that a
 * context can ask through an interface.
 */
#include "vulkan/preview_registry.h"

namespace core::vulkan {

namespace {

class ProcessPreviewRegistry final : public PreviewRegistry {
  public:
    std::vector<RenderTargetSpec> specs() const override { return snapshot_render_targets(); }
    bool is_preview(std::uint64_t id) const override { return is_preview_id(id); }
    bool scrolling() const override { return targets_scrolling(); }
    void mark_ready(std::uint64_t id) override { mark_preview_ready(id); }
};

}  // namespace

PreviewRegistry& process_preview_registry() {
    // Made on the first call and shared by all callers, who must not delete it.
    static ProcessPreviewRegistry registry;
    return registry;
}

}  // namespace core::vulkan
