/*
 * Tracks hover and press for one UI node and reports clicks and drags to the main thread. Each
 * message goes down one of two paths: touch events drive a press record plus the state, everything
 * else goes through the mouse path, which uses the state alone. Both compare the pointer with
 * clip_rect, so a part of the node cut off by its parent does not react. An inert node leaves
 * before either path and reports false even under the pointer.
 */
#include "base/ui_node.h"

#include <algorithm>
#include <cmath>

#include "engine/engine_message.h"
#include "engine/message_hub.h"
#include "platform/window_event.h"

namespace core::base {

namespace {

// How far a finger may wander from where it pressed before the tap is off, unscaled pixels.
constexpr float kTapCancelDistance = 25.0f;

// Edges count as inside on all four sides, so two rectangles that touch both contain a point on
// their shared edge.
bool contains(const Rect& r, glm::vec2 p) {
    return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

void send_click(const engine::MessageHub& hub, std::uint64_t id) {
    hub.send(engine::MessageTarget::Main, engine::msg::UiClick{id});
}

void send_drag(const engine::MessageHub& hub, const engine::EngineMessage& cause,
               std::uint64_t id) {
    hub.send(engine::MessageTarget::Main,
             engine::msg::UiDrag{engine::BoxedMessage(cause.clone()), id});
}

}  // namespace

void UiNode::move_child_to_end(std::uint64_t child) {
    auto it = std::find(children.begin(), children.end(), child);
    if (it != children.end()) {
        // Rotating by one keeps the order of the others: moving 2 in [1, 2, 3, 4] gives [1, 3, 4,
        // 2]. A child already last is left in place.
        std::rotate(it, it + 1, children.end());
    }
}

bool UiNode::update_pointer_state(const engine::MessageHub& hub,
                                  const engine::EngineMessage& message,
                                  std::optional<glm::vec2> pointer, bool hover_allowed) {
    if (state == kNodeInert) {
        return false;
    }
    const bool inside = pointer && contains(clip_rect, *pointer);
    const auto* window = message.get_if<engine::msg::WindowEvent>();
    const platform::WindowEvent* event = window ? window->event.get() : nullptr;
    const auto* touch = event ? event->get<platform::WindowEvent::Touch>() : nullptr;

    if (touch == nullptr) {
        // Runs for messages that are not window events too, so hover follows a node that moves
        // under a resting pointer. A pressed node is skipped, or the press would be lost before
        // its release arrives.
        if (hover_allowed && state != kNodePressed) {
            state = inside ? kNodeHover : kNodeIdle;
        }
        if (event == nullptr) {
            return inside;
        }
        const std::int32_t released_state = hover_allowed && inside ? kNodeHover : kNodeIdle;
        if (event->is<platform::WindowEvent::CursorMoved>()) {
            if (state == kNodePressed) {
                send_drag(hub, message, id);
            } else {
                state = released_state;
            }
        } else if (const auto* button = event->get<platform::WindowEvent::MouseInput>()) {
            if (button->button != platform::MouseButton::Left) {
                return inside;
            }
            if (button->pressed) {
                if (!inside) {
                    return false;
                }
                send_click(hub, id);
                state = kNodePressed;
                send_drag(hub, message, id);
            } else {
                // Read before the state is overwritten. The closing drag goes out even when the
                // button is released outside the node, as long as the press began on it.
                const bool was_pressed = state == kNodePressed;
                state = released_state;
                if (was_pressed) {
                    send_drag(hub, message, id);
                }
            }
        } else if (state != kNodePressed) {
            state = released_state;
        }
        return inside;
    }

    switch (touch->phase) {
        case platform::TouchPhase::Started:
            if (!inside) {
                return false;
            }
            state = kNodePressed;
            touch_press = pointer;
            send_drag(hub, message, id);
            break;
        case platform::TouchPhase::Moved:
            // Tests the press record, not the state, so drags go on after the tap is off. At scale
            // 2 the tap ends beyond 50 pixels, and moving back does not restore it, since only a
            // new press sets kNodePressed.
            if (touch_press) {
                const glm::vec2 from = *touch_press;
                const bool wandered =
                    !pointer || std::hypot(pointer->x - from.x, pointer->y - from.y) >
                                    kTapCancelDistance * scale;
                if (!inside || wandered) {
                    state = kNodeIdle;  // the tap is off; the press record stays
                }
                send_drag(hub, message, id);
            }
            break;
        case platform::TouchPhase::Ended:
        case platform::TouchPhase::Cancelled:
            // Must come before the state is reset, because a state still pressed is what tells a
            // tap from a drag. A cancelled touch sends no click.
            if (touch->phase == platform::TouchPhase::Ended && inside && state == kNodePressed) {
                send_click(hub, id);
            }
            state = kNodeIdle;
            if (touch_press) {
                touch_press.reset();
                send_drag(hub, message, id);
            }
            break;
    }
    return inside;
}

}  // namespace core::base
