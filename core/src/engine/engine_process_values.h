#pragma once

#include <memory>

#include "engine/engine_shared.h"

namespace core::engine {

struct MessageHub;

// Steps per second of the update thread, 64 unless set; stored clamped to [16, 1000].
void set_update_rate(float rate);
float update_rate();

// A process-wide cap on the frame rate: kept when finite and at least 20, else 0 (no cap).
void set_frame_rate_cap(float cap);
float frame_rate_cap();
bool has_frame_rate_cap();

// Extra height added to rectangles by extend_rect; never negative, 0 for a value that is not
// finite.
void set_extra_rect_height(float height);
float extra_rect_height();
Rect4 extend_rect(const Rect4& rect);

// The hub of the running engine, so that code without an engine at hand can reach all
// threads. Held weakly: a hub whose engine is gone is as good as none.
void register_hub(const std::shared_ptr<const MessageHub>& hub);
// Clears the slot when it holds `hub`; an engine never clears another engine's registration.
void clear_registered_hub(const std::shared_ptr<const MessageHub>& hub);

// RefreshViewport (or Back) to all threads through the registered hub; nothing without one.
void request_viewport_refresh();
void request_back();

}  // namespace core::engine
