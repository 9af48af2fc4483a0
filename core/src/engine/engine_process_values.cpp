/*
 * Holds process-wide rates and sizes as separate atomics, plus a weak reference to one registered
 * hub. The setters bring values into range before storing, so the getters return them as they are.
 * A later registration replaces an earlier one, and the request functions reach whichever hub is
 * registered and still alive at that moment.
 */
#include "engine/engine_process_values.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <shared_mutex>

#include "engine/message_hub.h"

namespace core::engine {

namespace {

// Relaxed order is enough for these values: each stands alone, and no other data is published
// through them.
std::atomic<float> g_update_rate{64.0f};
std::atomic<float> g_frame_rate_cap{0.0f};
std::atomic<float> g_extra_rect_height{0.0f};
static_assert(std::atomic<float>::is_always_lock_free);

struct RegisteredHub {
    std::shared_mutex mutex;
    std::weak_ptr<const MessageHub> hub;
};

// The local static is built on first use, under the language's own guard, so the slot is usable
// even during another file's static initialisation.
RegisteredHub& registered() {
    static RegisteredHub slot;
    return slot;
}

// The strong reference keeps the hub alive through the caller's send even if the slot is cleared
// meanwhile. The lock ends with this function, so no send runs while it is held.
std::shared_ptr<const MessageHub> live_hub() {
    RegisteredHub& slot = registered();
    std::shared_lock lock(slot.mutex);
    return slot.hub.lock();
}

}  // namespace

void set_update_rate(float rate) {
    // NaN would slip through std::clamp; it has no meaning as a rate.
    g_update_rate.store(std::isnan(rate) ? 64.0f : std::clamp(rate, 16.0f, 1000.0f),
                        std::memory_order_relaxed);
}

float update_rate() {
    return g_update_rate.load(std::memory_order_relaxed);
}

// 20 is kept and 19.9 becomes 0, so a stored cap is either 0 or at least 20, which lets
// has_frame_rate_cap test for greater than zero.
void set_frame_rate_cap(float cap) {
    g_frame_rate_cap.store(std::isfinite(cap) && cap >= 20.0f ? cap : 0.0f,
                           std::memory_order_relaxed);
}

float frame_rate_cap() {
    return g_frame_rate_cap.load(std::memory_order_relaxed);
}

bool has_frame_rate_cap() {
    return frame_rate_cap() > 0.0f;
}

void set_extra_rect_height(float height) {
    g_extra_rect_height.store(std::isfinite(height) ? std::max(height, 0.0f) : 0.0f,
                              std::memory_order_relaxed);
}

float extra_rect_height() {
    return g_extra_rect_height.load(std::memory_order_relaxed);
}

// Only the height grows: with an extra height of 40, (0, 0, 1280, 720) becomes (0, 0, 1280, 760).
Rect4 extend_rect(const Rect4& rect) {
    return {rect[0], rect[1], rect[2], rect[3] + extra_rect_height()};
}

void register_hub(const std::shared_ptr<const MessageHub>& hub) {
    RegisteredHub& slot = registered();
    std::unique_lock lock(slot.mutex);
    slot.hub = hub;
}

// Comparison and reset share one exclusive lock, so a hub registered by another thread cannot slip
// in between and be cleared by mistake.
void clear_registered_hub(const std::shared_ptr<const MessageHub>& hub) {
    RegisteredHub& slot = registered();
    std::unique_lock lock(slot.mutex);
    const std::weak_ptr<const MessageHub>& held = slot.hub;
    // Same control block, whether or not the held hub is still alive.
    if (!held.owner_before(hub) && !hub.owner_before(held)) {
        slot.hub.reset();
    }
}

void request_viewport_refresh() {
    if (auto hub = live_hub()) {
        hub->send(MessageTarget::All, msg::RefreshViewport{});
    }
}

void request_back() {
    if (auto hub = live_hub()) {
        hub->send(MessageTarget::All, msg::Back{});
    }
}

}  // namespace core::engine
