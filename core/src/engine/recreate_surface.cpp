/*
 * Brings the render thread's Vulkan context in line with the current window. It copies the surface
 * inputs out of the shared state, stops early if they cannot carry a surface yet, then creates the
 * context or rebuilds the swapchain of the existing one. A deferred call changes nothing, so a
 * later message has to call again.
 */
#include "engine/recreate_surface.h"

#include "platform/fatal.h"
#include "platform/native_window.h"
#include "util/log.h"
#include "vulkan/vulkan_context.h"

#include <fmt/format.h>

namespace core::engine {

namespace {
constexpr const char* kTarget = "core::engine::render_thread";
}

// The comparison is exact: 1.0 gives 90 degrees, while 1.5 or 4.0 falls through to identity.
VkSurfaceTransformFlagBitsKHR surface_transform_for_rotation(float rotation) {
    if (rotation == 1.0f) {
        return VK_SURFACE_TRANSFORM_ROTATE_90_BIT_KHR;
    }
    if (rotation == 2.0f) {
        return VK_SURFACE_TRANSFORM_ROTATE_180_BIT_KHR;
    }
    if (rotation == 3.0f) {
        return VK_SURFACE_TRANSFORM_ROTATE_270_BIT_KHR;
    }
    return VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
}

void recreate_surface(const MessageHub& hub, ContextSlot& context, EngineSharedLock& shared) {
    std::shared_ptr<const platform::WindowHandleSource> source;
    Rect4 viewport{};
    Rect4 render_rect{};
    float rotation = 0.0f;
    {
        // The guard lives only in this block, so the lock is not held during the slow Vulkan calls
        // or when write_shared is called below. The copied pointer keeps the window source alive
        // meanwhile.
        auto state = read_shared(shared);
        source = state->window_source;
        viewport = state->viewport;
        render_rect = state->render_rect;
        rotation = state->rotation;
    }

    if (!source ||
        !platform::native_window_usable(source->window_handle(), source->display_handle())) {
        KLOG_INFO(kTarget, "Render thread: Surface change deferred. No window handle.");
        return;
    }
    // Written as a negated test so that a NaN size is deferred too, not just zero or negative
    // ones.
    if (!(viewport[2] > 0.0f) || !(viewport[3] > 0.0f)) {
        KLOG_INFO(kTarget, "Render thread: Surface change deferred. Dimensions are zero.");
        return;
    }
    const VkSurfaceTransformFlagBitsKHR transform = surface_transform_for_rotation(rotation);

    if (!context) {
        auto created = vulkan::VulkanContext::create(*source, viewport, render_rect, transform,
                                                     vulkan::current_renderer_settings(),
                                                     vulkan::process_preview_registry());
        if (created.ok()) {
            context = std::move(created).value();
            KLOG_INFO(kTarget, "Vulkan Context created successfully on Render state.");
            hub.send(MessageTarget::All, msg::Execute{});
        } else {
            platform::show_fatal(created.error().name());
            // Without a context nothing can be drawn: the run has failed, not ended.
            write_shared(shared)->failure =
                fmt::format("no usable Vulkan device was found ({})", created.error().name());
            // Sent after the failure text is stored, so whoever handles Shutdown can already read
            // it.
            hub.send(MessageTarget::All, msg::Shutdown{});
        }
        return;
    }
    // A failed rebuild is only logged, and the context stays in its slot.
    if (auto rebuilt = context->recreate_swapchain(viewport, render_rect, transform);
        !rebuilt.ok()) {
        KLOG_ERROR(kTarget, "Failed to recreate swapchain: {}", rebuilt.error());
    }
}

}  // namespace core::engine
