/*
 * Translates Windows keyboard codes into the platform-neutral Key values in two ways. The scan
 * code names the physical position, whatever the layout, and the virtual key names what the active
 * layout assigns to it. Both use ranges where codes run in order and a switch for the rest, and
 * both return Key::Unknown for codes they do not list. They keep no state, so the caller must
 * supply the extended flag that tells twin keys apart.
 */
#include "platform/win32/win32_keys.h"

#include <windows.h>

namespace core::platform {

namespace {

// Relies on the Key enumerators of a run being declared consecutively; reordering letters, digits,
// numpad digits or function keys there would break the callers without a compile error.
Key offset(Key first, std::uint32_t index) {
    return static_cast<Key>(static_cast<std::uint32_t>(first) + index);
}

}  // namespace

// The extended flag is part of the code: 0x1c is the main Enter key without it and the numpad's
// with it. So the two sets are looked up separately.
Key key_from_win32_scancode(std::uint32_t scancode, bool extended) {
    if (extended) {
        // clang-format off
        switch (scancode) {
            case 0x1c: return Key::NumpadEnter;
            case 0x1d: return Key::ControlRight;
            case 0x35: return Key::NumpadDivide;
            case 0x37: return Key::PrintScreen;
            case 0x38: return Key::AltRight;
            // Windows reports NumLock as extended and Pause as not extended, though they share
            // 0x45.
            case 0x45: return Key::NumLock;
            case 0x47: return Key::Home;
            case 0x48: return Key::ArrowUp;
            case 0x49: return Key::PageUp;
            case 0x4b: return Key::ArrowLeft;
            case 0x4d: return Key::ArrowRight;
            case 0x4f: return Key::End;
            case 0x50: return Key::ArrowDown;
            case 0x51: return Key::PageDown;
            case 0x52: return Key::Insert;
            case 0x53: return Key::Delete;
            case 0x5b: return Key::SuperLeft;
            case 0x5c: return Key::SuperRight;
            case 0x5d: return Key::ContextMenu;
            // Without the flag, 0x32 is the letter M.
            case 0x32: return Key::BrowserHome;
            case 0x67: return Key::BrowserRefresh;
            case 0x69: return Key::BrowserForward;
            case 0x6a: return Key::BrowserBack;
            default: return Key::Unknown;
        }
        // clang-format on
    }
    // The letter rows of a US keyboard, in scan-code order.
    constexpr Key kTop[] = {Key::Q, Key::W, Key::E, Key::R, Key::T,
                            Key::Y, Key::U, Key::I, Key::O, Key::P};
    constexpr Key kMiddle[] = {Key::A, Key::S, Key::D, Key::F, Key::G,
                               Key::H, Key::J, Key::K, Key::L};
    constexpr Key kBottom[] = {Key::Z, Key::X, Key::C, Key::V, Key::B, Key::N, Key::M};
    // The bounds match the ten table entries: 0x12 gives index 2, which is E, and 0x19 gives 9,
    // which is P.
    if (scancode >= 0x10 && scancode <= 0x19) {
        return kTop[scancode - 0x10];
    }
    // Nine entries, so the last code, 0x26, gives index 8, which is L.
    if (scancode >= 0x1e && scancode <= 0x26) {
        return kMiddle[scancode - 0x1e];
    }
    // Seven entries, so 0x32 gives index 6, which is M.
    if (scancode >= 0x2c && scancode <= 0x32) {
        return kBottom[scancode - 0x2c];
    }
    // The row runs from 1 to 9, so 0x0a gives offset 8, Digit9. Zero follows nine on the keyboard
    // and is handled in the switch as 0x0b.
    if (scancode >= 0x02 && scancode <= 0x0a) {
        return offset(Key::Digit1, scancode - 0x02);
    }
    // Covers F1 to F10, with 0x44 giving offset 9. F11 and F12 have codes apart from this run and
    // are listed in the switch.
    if (scancode >= 0x3b && scancode <= 0x44) {
        return offset(Key::F1, scancode - 0x3b);
    }
    // clang-format off
    switch (scancode) {
        case 0x01: return Key::Escape;
        case 0x0b: return Key::Digit0;
        case 0x0c: return Key::Minus;
        case 0x0d: return Key::Equal;
        case 0x0e: return Key::Backspace;
        case 0x0f: return Key::Tab;
        case 0x1a: return Key::BracketLeft;
        case 0x1b: return Key::BracketRight;
        case 0x1c: return Key::Enter;
        case 0x1d: return Key::ControlLeft;
        case 0x27: return Key::Semicolon;
        case 0x28: return Key::Quote;
        case 0x29: return Key::Backquote;
        // The two Shift keys have scan codes of their own, unlike Ctrl and Alt, whose right-hand
        // keys differ by the extended flag.
        case 0x2a: return Key::ShiftLeft;
        case 0x2b: return Key::Backslash;
        case 0x33: return Key::Comma;
        case 0x34: return Key::Period;
        case 0x35: return Key::Slash;
        case 0x36: return Key::ShiftRight;
        case 0x37: return Key::NumpadMultiply;
        case 0x38: return Key::AltLeft;
        case 0x39: return Key::Space;
        case 0x3a: return Key::CapsLock;
        case 0x45: return Key::Pause;
        case 0x46: return Key::ScrollLock;
        // From here to 0x53 the numpad shares codes with the arrow and editing keys, which carry
        // the flag and were handled above. NumLock plays no part: this key is Numpad7 either way.
        case 0x47: return Key::Numpad7;
        case 0x48: return Key::Numpad8;
        case 0x49: return Key::Numpad9;
        case 0x4a: return Key::NumpadSubtract;
        case 0x4b: return Key::Numpad4;
        case 0x4c: return Key::Numpad5;
        case 0x4d: return Key::Numpad6;
        case 0x4e: return Key::NumpadAdd;
        case 0x4f: return Key::Numpad1;
        case 0x50: return Key::Numpad2;
        case 0x51: return Key::Numpad3;
        case 0x52: return Key::Numpad0;
        case 0x53: return Key::NumpadDecimal;
        case 0x57: return Key::F11;
        case 0x58: return Key::F12;
        default: return Key::Unknown;
    }
    // clang-format on
}

// The virtual key decides nearly everything; the scan code and the flag are consulted just where
// Windows reports one code for two keys.
Key key_from_win32_virtual_key(std::uint32_t virtual_key, std::uint32_t scancode, bool extended) {
    // Virtual keys for letters equal the ASCII capitals: 'C' gives offset 2, Key::C.
    if (virtual_key >= 'A' && virtual_key <= 'Z') {
        return offset(Key::A, virtual_key - 'A');
    }
    // Counts from Digit0, while the scan-code version counts from Digit1, so Digit0 must come
    // directly before Digit1 in Key.
    if (virtual_key >= '0' && virtual_key <= '9') {
        return offset(Key::Digit0, virtual_key - '0');
    }
    // VK_F5 gives offset 4, Key::F5. F13 and above end up as Key::Unknown.
    if (virtual_key >= VK_F1 && virtual_key <= VK_F12) {
        return offset(Key::F1, virtual_key - VK_F1);
    }
    // Windows sends these codes while NumLock is on. With it off, the same keys arrive as VK_HOME,
    // VK_UP and so on, and come out as navigation keys here.
    if (virtual_key >= VK_NUMPAD0 && virtual_key <= VK_NUMPAD9) {
        return offset(Key::Numpad0, virtual_key - VK_NUMPAD0);
    }
    // clang-format off
    switch (virtual_key) {
        case VK_ESCAPE: return Key::Escape;
        // Both Enter keys share this code; the flag marks the numpad's.
        case VK_RETURN: return extended ? Key::NumpadEnter : Key::Enter;
        case VK_BACK: return Key::Backspace;
        case VK_TAB: return Key::Tab;
        case VK_SPACE: return Key::Space;
        case VK_OEM_MINUS: return Key::Minus;
        case VK_OEM_PLUS: return Key::Equal;
        // The numbered OEM codes are matched to the keys they stand for on a US layout; other
        // layouts may put different characters on them.
        case VK_OEM_4: return Key::BracketLeft;
        case VK_OEM_6: return Key::BracketRight;
        case VK_OEM_5: return Key::Backslash;
        case VK_OEM_1: return Key::Semicolon;
        case VK_OEM_7: return Key::Quote;
        case VK_OEM_3: return Key::Backquote;
        case VK_OEM_COMMA: return Key::Comma;
        case VK_OEM_PERIOD: return Key::Period;
        case VK_OEM_2: return Key::Slash;
        case VK_CAPITAL: return Key::CapsLock;
        case VK_SNAPSHOT: return Key::PrintScreen;
        case VK_SCROLL: return Key::ScrollLock;
        case VK_PAUSE: return Key::Pause;
        case VK_INSERT: return Key::Insert;
        case VK_HOME: return Key::Home;
        case VK_PRIOR: return Key::PageUp;
        case VK_DELETE: return Key::Delete;
        case VK_END: return Key::End;
        case VK_NEXT: return Key::PageDown;
        case VK_RIGHT: return Key::ArrowRight;
        case VK_LEFT: return Key::ArrowLeft;
        case VK_DOWN: return Key::ArrowDown;
        case VK_UP: return Key::ArrowUp;
        case VK_NUMLOCK: return Key::NumLock;
        case VK_DIVIDE: return Key::NumpadDivide;
        case VK_MULTIPLY: return Key::NumpadMultiply;
        case VK_SUBTRACT: return Key::NumpadSubtract;
        case VK_ADD: return Key::NumpadAdd;
        case VK_DECIMAL: return Key::NumpadDecimal;
        // The right Shift key is not marked as extended, so its scan code has to tell the two
        // apart.
        case VK_SHIFT: return scancode == 0x36 ? Key::ShiftRight : Key::ShiftLeft;
        case VK_LSHIFT: return Key::ShiftLeft;
        case VK_RSHIFT: return Key::ShiftRight;
        // For the side-neutral Ctrl and Alt codes the flag means the right-hand key.
        case VK_CONTROL: return extended ? Key::ControlRight : Key::ControlLeft;
        case VK_LCONTROL: return Key::ControlLeft;
        case VK_RCONTROL: return Key::ControlRight;
        case VK_MENU: return extended ? Key::AltRight : Key::AltLeft;
        case VK_LMENU: return Key::AltLeft;
        case VK_RMENU: return Key::AltRight;
        case VK_LWIN: return Key::SuperLeft;
        case VK_RWIN: return Key::SuperRight;
        case VK_APPS: return Key::ContextMenu;
        case VK_BROWSER_BACK: return Key::BrowserBack;
        case VK_BROWSER_FORWARD: return Key::BrowserForward;
        case VK_BROWSER_REFRESH: return Key::BrowserRefresh;
        case VK_BROWSER_HOME: return Key::BrowserHome;
        default: return Key::Unknown;
    }
    // clang-format on
}

}  // namespace core::platform
