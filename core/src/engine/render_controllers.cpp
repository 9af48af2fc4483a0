/*
 * Applies the load governor's decisions outside the governor itself. Both functions store the new
 * divider factor before sending RefreshViewport, so the main thread finds it when it rebuilds the
 * viewport.
 */
#include "engine/render_controllers.h"

#include "engine/engine_settings.h"
#include "engine/message_hub.h"
#include "util/log.h"

namespace core::engine {

namespace {

constexpr const char* kTarget = "core::engine::render_thread";

}  // namespace

void drop_auto_divider_factor(const MessageHub& hub) {
    // A factor already at 1 sends nothing, which spares a needless viewport rebuild.
    if (auto_divider() > 1.0f) {
        set_auto_divider(1.0f);
        hub.send(MessageTarget::Main, msg::RefreshViewport{});
    }
}

void feed_load_governor(LoadGovernor& governor, float dt, bool boost_allowed,
                        std::optional<float> gpu_ms, const MessageHub& hub) {
    const float old_fps = governor.target_fps;
    const float old_boost = governor.boost;
    if (!governor.on_frame(dt, boost_allowed)) {
        return;
    }
    KLOG_INFO(kTarget, "Load governor: GPU {:.1f} ms, {} -> {} fps, resolution boost {} -> {}",
              gpu_ms.value_or(0.0f), old_fps, governor.target_fps, old_boost, governor.boost);
    // A change of frame rate alone, say 60 to 30, leaves the viewport as it is.
    if (governor.boost != old_boost) {
        set_auto_divider(governor.boost);  // stored within [1, 2]
        hub.send(MessageTarget::Main, msg::RefreshViewport{});
    }
}

}  // namespace core::engine
