#pragma once

#include "vulkan/render_target_registry.h"

#include <cstdint>
#include <vector>

namespace core::vulkan {

// What a frame asks of the scene previews: the registered specs, which scenes are previews
// only, whether the grid scrolls, and where a preview's readiness goes. A context is given
// one when it is made; the engine gives it the process-wide registry.
class PreviewRegistry {
  public:
    virtual ~PreviewRegistry() = default;

    virtual std::vector<RenderTargetSpec> specs() const = 0;
    virtual bool is_preview(std::uint64_t id) const = 0;
    virtual bool scrolling() const = 0;
    virtual void mark_ready(std::uint64_t id) = 0;
};

// The registry behind set_render_target, add_preview_id, set_targets_scrolling and
// mark_preview_ready. It keeps no state of its own.
PreviewRegistry& process_preview_registry();

}  // namespace core::vulkan
