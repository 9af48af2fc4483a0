/*
 * Translates SDL's two ways of naming a key into the program's Key values: by position on the
 * keyboard, or by the character the layout gives it. Runs of neighbouring codes are mapped by
 * arithmetic and the rest by switch, with Key::Unknown for whatever is left. The two can differ
 * for one press: on a French AZERTY layout the key at the US Q position gives Key::Q by scan code
 * and Key::A by key code. Key codes without a character are passed on to the scan code function.
 */
#include "platform/linux/sdl_keys.h"

namespace core::platform {

namespace {

// Relies on the Key enumerators of a run being declared consecutively and in SDL's order;
// inserting one inside a run would silently shift the keys after it.
Key offset(Key first, int index) {
    return static_cast<Key>(static_cast<int>(first) + index);
}

}  // namespace

Key key_from_sdl_scancode(SDL_Scancode scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        return offset(Key::A, scancode - SDL_SCANCODE_A);
    }
    // SDL follows the USB order, in which 0 comes after 9, so this run starts at 1 and the switch
    // handles 0. The keypad digits below are split the same way.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) {
        return offset(Key::Digit1, scancode - SDL_SCANCODE_1);
    }
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) {
        return offset(Key::F1, scancode - SDL_SCANCODE_F1);
    }
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) {
        return offset(Key::Numpad1, scancode - SDL_SCANCODE_KP_1);
    }
    // clang-format off
    switch (scancode) {
        case SDL_SCANCODE_0: return Key::Digit0;
        case SDL_SCANCODE_RETURN: return Key::Enter;
        case SDL_SCANCODE_ESCAPE: return Key::Escape;
        case SDL_SCANCODE_BACKSPACE: return Key::Backspace;
        case SDL_SCANCODE_TAB: return Key::Tab;
        case SDL_SCANCODE_SPACE: return Key::Space;
        case SDL_SCANCODE_MINUS: return Key::Minus;
        case SDL_SCANCODE_EQUALS: return Key::Equal;
        case SDL_SCANCODE_LEFTBRACKET: return Key::BracketLeft;
        case SDL_SCANCODE_RIGHTBRACKET: return Key::BracketRight;
        case SDL_SCANCODE_BACKSLASH: return Key::Backslash;
        // The extra key of ISO keyboards shares a value with the US backslash, so a Key cannot be
        // turned back into a single scan code.
        case SDL_SCANCODE_NONUSHASH: return Key::Backslash;
        case SDL_SCANCODE_SEMICOLON: return Key::Semicolon;
        case SDL_SCANCODE_APOSTROPHE: return Key::Quote;
        case SDL_SCANCODE_GRAVE: return Key::Backquote;
        case SDL_SCANCODE_COMMA: return Key::Comma;
        case SDL_SCANCODE_PERIOD: return Key::Period;
        case SDL_SCANCODE_SLASH: return Key::Slash;
        case SDL_SCANCODE_CAPSLOCK: return Key::CapsLock;
        case SDL_SCANCODE_PRINTSCREEN: return Key::PrintScreen;
        case SDL_SCANCODE_SCROLLLOCK: return Key::ScrollLock;
        case SDL_SCANCODE_PAUSE: return Key::Pause;
        case SDL_SCANCODE_INSERT: return Key::Insert;
        case SDL_SCANCODE_HOME: return Key::Home;
        case SDL_SCANCODE_PAGEUP: return Key::PageUp;
        case SDL_SCANCODE_DELETE: return Key::Delete;
        case SDL_SCANCODE_END: return Key::End;
        case SDL_SCANCODE_PAGEDOWN: return Key::PageDown;
        case SDL_SCANCODE_RIGHT: return Key::ArrowRight;
        case SDL_SCANCODE_LEFT: return Key::ArrowLeft;
        case SDL_SCANCODE_DOWN: return Key::ArrowDown;
        case SDL_SCANCODE_UP: return Key::ArrowUp;
        case SDL_SCANCODE_NUMLOCKCLEAR: return Key::NumLock;
        case SDL_SCANCODE_KP_DIVIDE: return Key::NumpadDivide;
        case SDL_SCANCODE_KP_MULTIPLY: return Key::NumpadMultiply;
        case SDL_SCANCODE_KP_MINUS: return Key::NumpadSubtract;
        case SDL_SCANCODE_KP_PLUS: return Key::NumpadAdd;
        case SDL_SCANCODE_KP_ENTER: return Key::NumpadEnter;
        case SDL_SCANCODE_KP_0: return Key::Numpad0;
        case SDL_SCANCODE_KP_PERIOD: return Key::NumpadDecimal;
        case SDL_SCANCODE_APPLICATION: return Key::ContextMenu;
        case SDL_SCANCODE_LCTRL: return Key::ControlLeft;
        case SDL_SCANCODE_LSHIFT: return Key::ShiftLeft;
        case SDL_SCANCODE_LALT: return Key::AltLeft;
        case SDL_SCANCODE_LGUI: return Key::SuperLeft;
        case SDL_SCANCODE_RCTRL: return Key::ControlRight;
        case SDL_SCANCODE_RSHIFT: return Key::ShiftRight;
        case SDL_SCANCODE_RALT: return Key::AltRight;
        case SDL_SCANCODE_RGUI: return Key::SuperRight;
        case SDL_SCANCODE_AC_BACK: return Key::BrowserBack;
        case SDL_SCANCODE_AC_FORWARD: return Key::BrowserForward;
        case SDL_SCANCODE_AC_REFRESH: return Key::BrowserRefresh;
        case SDL_SCANCODE_AC_HOME: return Key::BrowserHome;
        // Also reached by real keys that have no entry, such as F13, so callers must expect
        // Unknown from a working keyboard.
        default: return Key::Unknown;
    }
    // clang-format on
}

Key key_from_sdl_keycode(SDL_Keycode keycode) {
    // Keys without a character carry their scan code.
    if ((keycode & SDLK_SCANCODE_MASK) != 0) {
        // Clearing the marker bit leaves the plain scan code: SDLK_F5 is 62 with the bit set, 62
        // is four past F1 at 58, and the result is Key::F5.
        return key_from_sdl_scancode(static_cast<SDL_Scancode>(keycode & ~SDLK_SCANCODE_MASK));
    }
    // Letter key codes are the lower-case characters, so 'c' gives 99 - 97 = 2 and Key::C.
    if (keycode >= SDLK_a && keycode <= SDLK_z) {
        return offset(Key::A, keycode - SDLK_a);
    }
    // Characters put 0 first, unlike scan codes, so this run needs Digit0 declared directly before
    // Digit1: '7' gives 55 - 48 = 7 and Key::Digit7.
    if (keycode >= SDLK_0 && keycode <= SDLK_9) {
        return offset(Key::Digit0, keycode - SDLK_0);
    }
    // clang-format off
    switch (keycode) {
        case SDLK_RETURN: return Key::Enter;
        case SDLK_ESCAPE: return Key::Escape;
        case SDLK_BACKSPACE: return Key::Backspace;
        case SDLK_TAB: return Key::Tab;
        case SDLK_SPACE: return Key::Space;
        // Delete has a character code of its own (127), so it arrives without the marker bit,
        // unlike Insert or Home.
        case SDLK_DELETE: return Key::Delete;
        case SDLK_MINUS: return Key::Minus;
        case SDLK_EQUALS: return Key::Equal;
        case SDLK_LEFTBRACKET: return Key::BracketLeft;
        case SDLK_RIGHTBRACKET: return Key::BracketRight;
        case SDLK_BACKSLASH: return Key::Backslash;
        case SDLK_SEMICOLON: return Key::Semicolon;
        case SDLK_QUOTE: return Key::Quote;
        case SDLK_BACKQUOTE: return Key::Backquote;
        case SDLK_COMMA: return Key::Comma;
        case SDLK_PERIOD: return Key::Period;
        case SDLK_SLASH: return Key::Slash;
        // Characters outside the list, such as an accented letter on a national layout, end here
        // although the key has a position.
        default: return Key::Unknown;
    }
    // clang-format on
}

}  // namespace core::platform
