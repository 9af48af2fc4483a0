/*
 * Introduces a host window to the engine through messages to the main thread, once the resolution
 * divider has been set from the window's size. The resize step can also be called by itself.
 */
#include "background/host_attach.h"

#include "background/raw_window.h"
#include "engine/engine_settings.h"
#include "settings.h"
#include "util/log.h"

namespace drelvane::background {

namespace {

constexpr const char* kTarget = "drelvane::background";

}  // namespace

using core::engine::MessageTarget;
namespace msg = core::engine::msg;

void attach_host_window(const core::engine::MessageHub& hub,
                        std::shared_ptr<const RawWindow> window, std::uint32_t width,
                        std::uint32_t height, float scale) {
    if (load_settings().resolution_auto) {
        const float divider = core::engine::auto_resolution_divider(width, height);
        KLOG_INFO(kTarget, "Automatic resolution starts at divider {}", divider);
        core::engine::set_resolution_divider(divider);
    }
    // The pointer moves into the message, so `window` is empty from here on; the size travels
    // separately.
    hub.send(MessageTarget::Main, msg::Init{std::move(window)});
    send_host_resize(hub, width, height, scale);
    hub.send(MessageTarget::Main, msg::Execute{});
}

void send_host_resize(const core::engine::MessageHub& hub, std::uint32_t width,
                      std::uint32_t height, float scale) {
    // Keeps the division by height below valid; attach_host_window then sends Init and Execute
    // without a Resize between them.
    if (width == 0 || height == 0) {
        return;
    }
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    hub.send(MessageTarget::Main, msg::Resize{w, h, w / h, scale, 0.0f});
}

}  // namespace drelvane::background
