#pragma once

#include "platform/key.h"

#include <cstdint>
#include <string>
#include <variant>

namespace core::platform {

enum class Theme : std::uint8_t { Light, Dark };

enum class MouseButton : std::uint8_t { Left, Right, Middle, Back, Forward, Other };

enum class TouchPhase : std::uint8_t { Started, Moved, Ended, Cancelled };

// Wheels report notches (lines); touchpads and smooth-scrolling devices may report pixels.
enum class ScrollUnit : std::uint8_t { Lines, Pixels };

// One event of one window, as every back end reports it. Positions and sizes are physical
// pixels of the window's client area, origin at its top left.
struct WindowEvent {
    // The client area's new size; 0 x 0 while minimised.
    struct Resized {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    // The window's new position on the desktop.
    struct Moved {
        std::int32_t x = 0;
        std::int32_t y = 0;
    };
    struct CloseRequested {};
    struct RedrawRequested {};
    struct CursorMoved {
        double x = 0.0;
        double y = 0.0;
    };
    struct CursorEntered {};
    struct CursorLeft {};
    struct MouseInput {
        MouseButton button = MouseButton::Left;
        bool pressed = false;
        // The window system's own button number, for MouseButton::Other.
        std::uint16_t native_button = 0;
    };
    // Positive y scrolls away from the user (content moves down), positive x to the right.
    struct MouseWheel {
        ScrollUnit unit = ScrollUnit::Lines;
        double x = 0.0;
        double y = 0.0;
    };
    struct Touch {
        std::uint64_t id = 0;
        TouchPhase phase = TouchPhase::Started;
        double x = 0.0;
        double y = 0.0;
    };
    // Text typed arrives separately as TextInput, after the key press that produced it.
    struct Keyboard {
        Key physical_key = Key::Unknown;
        Key logical_key = Key::Unknown;
        // The window system's scan code, for keys that Key does not name.
        std::uint32_t native_scancode = 0;
        bool pressed = false;
        bool repeat = false;
    };
    // UTF-8 text produced by the keyboard (or an input method); never control characters.
    struct TextInput {
        std::string text;
    };
    struct Focused {
        bool focused = false;
    };
    // The window now wants this many physical pixels per logical pixel; width and height are
    // the inner size the window takes for it.
    struct ScaleFactorChanged {
        double scale_factor = 1.0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    // The window system maps the window (shown) or unmaps it (hidden). Minimising is reported
    // as Resized 0 x 0, by some systems together with this.
    struct Visibility {
        bool shown = true;
    };
    // Light or dark system theme. Only the Win32 back end reports it: SDL 2.26 has no event
    // or query for the desktop theme.
    struct ThemeChanged {
        Theme theme = Theme::Dark;
    };

    using Kind = std::variant<Resized, Moved, CloseRequested, RedrawRequested, CursorMoved,
                              CursorEntered, CursorLeft, MouseInput, MouseWheel, Touch, Keyboard,
                              TextInput, Focused, ScaleFactorChanged, ThemeChanged, Visibility>;

    Kind kind;

    // The payload when the event is of kind T, else null.
    template <class T>
    const T* get() const {
        return std::get_if<T>(&kind);
    }
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(kind);
    }
};

}  // namespace core::platform
