/*
 * Creates native windows and turns the messages they receive into WindowEvents.
 * Win32Window::create passes a Win32WindowData to CreateWindowExW; the window procedure stores it
 * with the HWND on WM_NCCREATE and finds it again for later messages. Handlers translate a
 * message, update the record where needed and pass the event to the loop's dispatcher. The record
 * and the HWND end together on the loop's thread, either in the Win32Window destructor or, after a
 * release elsewhere, through kDestroyWindowMessage.
 */
#include "platform/win32/win32_window.h"

#include "platform/event_dispatcher.h"
#include "platform/win32/error_text.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_dpi.h"
#include "platform/win32/win32_keys.h"
#include "platform/win32/win32_theme.h"
#include "util/log.h"

#include <windowsx.h>

#include <fmt/format.h>

#include <algorithm>
#include <cwchar>
#include <string>

namespace core::platform {

namespace {

constexpr const char* kTarget = "core::platform";

// Encodes one code point in one to four bytes: U+20AC takes the three-byte branch and becomes E2
// 82 AC. The caller must pass a whole code point; handle_char joins or drops surrogate halves
// first.
std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
    return out;
}

// A colour icon with its own alpha: a top-down 32-bit BGRA section and an empty mask.
HICON create_icon(const WindowIcon& icon) {
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof(header);
    header.bV5Width = static_cast<LONG>(icon.width);
    // A negative height puts the first row at the top, so rows are copied in the order the icon
    // holds them.
    header.bV5Height = -static_cast<LONG>(icon.height);
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    // BI_BITFIELDS makes the four masks count. In little-endian memory they give the byte order
    // blue, green, red, alpha.
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00ff0000;
    header.bV5GreenMask = 0x0000ff00;
    header.bV5BlueMask = 0x000000ff;
    header.bV5AlphaMask = 0xff000000;

    void* bits = nullptr;
    HBITMAP colour = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&header),
                                      DIB_RGB_COLORS, &bits, nullptr, 0);
    if (colour == nullptr || bits == nullptr) {
        if (colour != nullptr) {
            DeleteObject(colour);
        }
        return nullptr;
    }
    auto* out = static_cast<std::uint8_t*>(bits);
    // set_icon has already checked that rgba holds four bytes for each of these pixels, so the
    // loop stays inside it.
    const std::size_t pixels = static_cast<std::size_t>(icon.width) * icon.height;
    for (std::size_t i = 0; i < pixels; ++i) {
        // Red and blue change places: the RGBA bytes 10 20 30 FF are stored as 30 20 10 FF.
        out[i * 4 + 0] = icon.rgba[i * 4 + 2];
        out[i * 4 + 1] = icon.rgba[i * 4 + 1];
        out[i * 4 + 2] = icon.rgba[i * 4 + 0];
        out[i * 4 + 3] = icon.rgba[i * 4 + 3];
    }
    // CreateIconIndirect needs a mask bitmap even when the colour bitmap carries alpha.
    HBITMAP mask =
        CreateBitmap(static_cast<int>(icon.width), static_cast<int>(icon.height), 1, 1, nullptr);
    HICON result = nullptr;
    if (mask != nullptr) {
        ICONINFO info{};
        info.fIcon = TRUE;
        info.hbmMask = mask;
        info.hbmColor = colour;
        result = CreateIconIndirect(&info);
        // CreateIconIndirect copies the bitmaps, so both are deleted here whether or not it
        // succeeded. The caller owns the returned icon.
        DeleteObject(mask);
    }
    DeleteObject(colour);
    return result;
}

// Null until WM_NCCREATE has stored the record, and again once a release has cleared it.
Win32WindowData* data_of(HWND hwnd) {
    return reinterpret_cast<Win32WindowData*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// Without a dispatcher the event is dropped, not queued.
void send(Win32WindowData& data, WindowEvent::Kind kind) {
    if (data.loop->dispatcher != nullptr) {
        data.loop->dispatcher->window_event(WindowEvent{std::move(kind)});
    }
}

void send_button(HWND hwnd, Win32WindowData& data, MouseButton button, std::uint16_t native,
                 bool pressed, WPARAM wparam) {
    // Keep the mouse while a button is held, so a release outside the window still arrives.
    if (pressed) {
        SetCapture(hwnd);
    } else if ((GET_KEYSTATE_WPARAM(wparam) &
                (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_XBUTTON1 | MK_XBUTTON2)) == 0) {
        // For a release, wparam lists the buttons still down. Letting go of left while right is
        // held leaves MK_RBUTTON set, so the capture lasts until the last button is up.
        ReleaseCapture();
    }
    send(data, WindowEvent::MouseInput{button, pressed, native});
}

// Touch arrives as pointer messages; pen and mouse pointers are left to the system, which
// turns them into mouse messages.
bool handle_touch(HWND hwnd, Win32WindowData& data, UINT message, WPARAM wparam, LPARAM lparam) {
    const std::uint32_t id = GET_POINTERID_WPARAM(wparam);
    POINTER_INPUT_TYPE type = PT_POINTER;
    if (GetPointerType(id, &type) == FALSE || type != PT_TOUCH) {
        return false;
    }
    // This message carries no position, so the last stored one is reported. A finger that was
    // already lifted or cancelled is no longer in touches and gives no second event.
    if (message == WM_POINTERCAPTURECHANGED) {
        auto found = data.touches.find(id);
        if (found != data.touches.end()) {
            // Copied before the erase, which invalidates the iterator.
            const POINT last = found->second;
            data.touches.erase(found);
            send(data, WindowEvent::Touch{id, TouchPhase::Cancelled, static_cast<double>(last.x),
                                          static_cast<double>(last.y)});
        }
        return true;
    }
    // The message's own position is the fallback if GetPointerInfo fails. Both sources are in
    // screen coordinates, hence the conversion below.
    POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    bool cancelled = false;
    POINTER_INFO info{};
    if (GetPointerInfo(id, &info) != FALSE) {
        point = info.ptPixelLocation;
        cancelled = (info.pointerFlags & POINTER_FLAG_CANCELED) != 0;
    }
    ScreenToClient(hwnd, &point);

    TouchPhase phase = TouchPhase::Moved;
    // Cancellation outranks the message: a cancelled down or update is also reported as Cancelled
    // and leaves touches. Otherwise down and update store the position, ready for a later loss of
    // capture.
    if (message == WM_POINTERDOWN && !cancelled) {
        phase = TouchPhase::Started;
        data.touches[id] = point;
    } else if (message == WM_POINTERUP || cancelled) {
        phase = cancelled ? TouchPhase::Cancelled : TouchPhase::Ended;
        data.touches.erase(id);
    } else {
        data.touches[id] = point;
    }
    send(data,
         WindowEvent::Touch{id, phase, static_cast<double>(point.x), static_cast<double>(point.y)});
    // True keeps the message from DefWindowProcW, which could otherwise turn the same touch into
    // mouse messages as well.
    return true;
}

// Reports relative mouse motion as a device event, separate from the cursor positions of
// WM_MOUSEMOVE. One RAWINPUT has room for a mouse report; if the call fails, the input is skipped.
void handle_raw_input(Win32WindowData& data, LPARAM lparam) {
    RAWINPUT raw{};
    UINT size = sizeof(raw);
    if (GetRawInputData(reinterpret_cast<HRAWINPUT>(lparam), RID_INPUT, &raw, &size,
                        sizeof(RAWINPUTHEADER)) == static_cast<UINT>(-1) ||
        raw.header.dwType != RIM_TYPEMOUSE) {
        return;
    }
    const RAWMOUSE& mouse = raw.data.mouse;
    // Reports without motion, such as a bare button press, are dropped too.
    if ((mouse.usFlags & MOUSE_MOVE_ABSOLUTE) != 0 || (mouse.lLastX == 0 && mouse.lLastY == 0)) {
        return;  // tablets and remote desktops report positions, not motion
    }
    if (data.loop->dispatcher != nullptr) {
        data.loop->dispatcher->device_event(DeviceEvent{DeviceEvent::MouseMotion{
            static_cast<double>(mouse.lLastX), static_cast<double>(mouse.lLastY)}});
    }
}

// The high half of lparam holds the scan code in its low byte and the flags above it. Right Ctrl
// gives 0x011D there: scan code 0x1D with KF_EXTENDED, reported as native code 0xE01D.
void handle_key(Win32WindowData& data, UINT message, WPARAM wparam, LPARAM lparam) {
    const bool pressed = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    const auto flags = static_cast<std::uint32_t>(lparam >> 16);
    const std::uint32_t scancode = flags & 0xff;
    const bool extended = (flags & KF_EXTENDED) != 0;
    // KF_REPEAT tells that the key was down before, which is also true of every release, so it
    // counts for presses alone.
    const bool repeat = pressed && (flags & KF_REPEAT) != 0;
    send(data, WindowEvent::Keyboard{key_from_win32_scancode(scancode, extended),
                                     key_from_win32_virtual_key(static_cast<std::uint32_t>(wparam),
                                                                scancode, extended),
                                     extended ? (0xe000 | scancode) : scancode, pressed, repeat});
}

// WM_CHAR delivers UTF-16 units, so a character above U+FFFF takes two messages. The first half
// waits in high_surrogate and no event is sent until the second arrives.
void handle_char(Win32WindowData& data, WPARAM wparam) {
    const auto unit = static_cast<wchar_t>(wparam);
    char32_t c = unit;
    if (IS_HIGH_SURROGATE(unit)) {
        data.high_surrogate = unit;
        return;
    }
    if (IS_LOW_SURROGATE(unit)) {
        // A low half with nothing waiting cannot form a character and is dropped.
        if (data.high_surrogate == 0) {
            return;
        }
        // For example, D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        c = 0x10000 + ((static_cast<char32_t>(data.high_surrogate) - 0xd800) << 10) +
            (static_cast<char32_t>(unit) - 0xdc00);
    }
    // Also forgets a high half that was followed by an ordinary character, so it cannot pair with
    // a later low half.
    data.high_surrogate = 0;
    if (c < 0x20 || c == 0x7f) {
        return;  // Enter, Tab, Backspace and Ctrl combinations are keys, not text
    }
    send(data, WindowEvent::TextInput{utf8(c)});
}

// The new DPI comes in wparam, where 144 gives a scale of 1.5, and the outer rectangle Windows
// suggests comes in lparam.
void handle_dpi_changed(HWND hwnd, Win32WindowData& data, WPARAM wparam, LPARAM lparam) {
    // The scale changes first, so the resize that follows already carries it.
    data.scale_factor = HIWORD(wparam) / static_cast<double>(USER_DEFAULT_SCREEN_DPI);
    const auto* suggested = reinterpret_cast<const RECT*>(lparam);
    // SetWindowPos calls the window procedure before it returns, so a Resized caused by it goes
    // out ahead of ScaleFactorChanged.
    SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    // Read after the move. A client rectangle starts at 0, 0, so right and bottom are its width
    // and height.
    RECT client{};
    GetClientRect(hwnd, &client);
    send(data, WindowEvent::ScaleFactorChanged{data.scale_factor.load(),
                                               static_cast<std::uint32_t>(client.right),
                                               static_cast<std::uint32_t>(client.bottom)});
}

}  // namespace

// Both release paths destroy the window before deleting the record, so the icon is no longer in
// use here.
Win32WindowData::~Win32WindowData() {
    if (icon != nullptr) {
        DestroyIcon(icon);
    }
}

// Runs on the thread that created the window. A case that returns has finished with its message;
// one that breaks leaves the system's share to DefWindowProcW.
LRESULT CALLBACK win32_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // lpCreateParams is the record given as the last argument of CreateWindowExW. Storing it this
    // early lets the later creation messages find it.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    Win32WindowData* data = data_of(hwnd);
    // Some messages come before WM_NCCREATE, and others, such as WM_DESTROY, after the pointer was
    // cleared.
    if (data == nullptr) {
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    switch (message) {
        case kDestroyWindowMessage:
            // Released on another thread; this is the window's own thread.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            // With the pointer already cleared, the messages DestroyWindow sends no longer reach
            // the record and cause no events. The record is deleted last.
            DestroyWindow(hwnd);
            delete data;
            return 0;
        case WM_SIZE:
            send(*data, WindowEvent::Resized{LOWORD(lparam), HIWORD(lparam)});
            return 0;
        case WM_SHOWWINDOW:
            send(*data, WindowEvent::Visibility{wparam != FALSE});
            break;  // DefWindowProc shows or hides the owned pop-ups
        // The coordinates are read as signed: a window on a monitor to the left of the primary one
        // has a negative x.
        case WM_MOVE:
            send(*data, WindowEvent::Moved{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
            return 0;
        case WM_CLOSE:
            send(*data, WindowEvent::CloseRequested{});
            return 0;  // the owner decides; DefWindowProc would destroy the window
        case WM_PAINT: {
            // BeginPaint and EndPaint mark the window as painted; without them Windows would keep
            // sending WM_PAINT. They come before the event, so an area invalidated while it is
            // handled stays pending.
            PAINTSTRUCT paint;
            BeginPaint(hwnd, &paint);
            EndPaint(hwnd, &paint);
            send(*data, WindowEvent::RedrawRequested{});
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;  // the renderer paints every pixel
        case WM_MOUSEMOVE:
            // A tracking request ends with the one WM_MOUSELEAVE it yields, so the first move
            // after each leave asks again and counts as entering.
            if (!data->tracking_mouse) {
                TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd, 0};
                data->tracking_mouse = TrackMouseEvent(&track) != FALSE;
                send(*data, WindowEvent::CursorEntered{});
            }
            send(*data, WindowEvent::CursorMoved{static_cast<double>(GET_X_LPARAM(lparam)),
                                                 static_cast<double>(GET_Y_LPARAM(lparam))});
            return 0;
        case WM_MOUSELEAVE:
            data->tracking_mouse = false;
            send(*data, WindowEvent::CursorLeft{});
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
            send_button(hwnd, *data, MouseButton::Left, 1, message == WM_LBUTTONDOWN, wparam);
            return 0;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
            send_button(hwnd, *data, MouseButton::Right, 2, message == WM_RBUTTONDOWN, wparam);
            return 0;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
            send_button(hwnd, *data, MouseButton::Middle, 3, message == WM_MBUTTONDOWN, wparam);
            return 0;
        case WM_XBUTTONDOWN:
        case WM_XBUTTONUP: {
            const bool back = GET_XBUTTON_WPARAM(wparam) == XBUTTON1;
            send_button(hwnd, *data, back ? MouseButton::Back : MouseButton::Forward, back ? 4 : 5,
                        message == WM_XBUTTONDOWN, wparam);
            // Windows expects TRUE, not 0, for a handled X button message.
            return TRUE;
        }
        case WM_MOUSEWHEEL:
        case WM_MOUSEHWHEEL: {
            // WHEEL_DELTA is 120 for one notch. Finer wheels send parts of it: -60 becomes -0.5
            // lines.
            const double lines = GET_WHEEL_DELTA_WPARAM(wparam) / static_cast<double>(WHEEL_DELTA);
            send(*data, message == WM_MOUSEWHEEL
                            ? WindowEvent::MouseWheel{ScrollUnit::Lines, 0.0, lines}
                            : WindowEvent::MouseWheel{ScrollUnit::Lines, lines, 0.0});
            return 0;
        }
        case WM_POINTERDOWN:
        case WM_POINTERUPDATE:
        case WM_POINTERUP:
        case WM_POINTERCAPTURECHANGED:
            // Pen and mouse pointers return false here and go on to DefWindowProcW.
            if (handle_touch(hwnd, *data, message, wparam, lparam)) {
                return 0;
            }
            break;
        case WM_KEYDOWN:
        case WM_KEYUP:
            handle_key(*data, message, wparam, lparam);
            return 0;
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
            handle_key(*data, message, wparam, lparam);
            break;  // Alt+F4 and the system menu stay the system's
        case WM_CHAR:
            handle_char(*data, wparam);
            return 0;
        case WM_SETFOCUS:
            send(*data, WindowEvent::Focused{true});
            return 0;
        case WM_KILLFOCUS:
            send(*data, WindowEvent::Focused{false});
            return 0;
        case WM_DPICHANGED:
            handle_dpi_changed(hwnd, *data, wparam, lparam);
            return 0;
        case WM_SETTINGCHANGE:
            // lparam may name the changed setting, and is null for some changes.
            if (lparam != 0 &&
                std::wcscmp(reinterpret_cast<const wchar_t*>(lparam), L"ImmersiveColorSet") == 0) {
                const std::optional<Theme> theme = read_system_theme();
                // One switch can bring several of these messages; comparing with the stored theme
                // sends a single event. A failed read keeps the stored theme.
                if (theme && theme != data->theme) {
                    data->theme = theme;
                    send(*data, WindowEvent::ThemeChanged{*theme});
                }
            }
            break;
        case WM_INPUT:
            handle_raw_input(*data, lparam);
            break;  // DefWindowProc releases the input
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The record belongs to this function until CreateWindowExW succeeds, then to the Win32Window.
util::Result<std::shared_ptr<Win32Window>> Win32Window::create(std::shared_ptr<Win32LoopState> loop,
                                                               const WindowAttributes& attributes) {
    DWORD style = WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    if (attributes.borderless) {
        style |= WS_POPUP;
    } else {
        style |= WS_OVERLAPPEDWINDOW;
        if (!attributes.resizable) {
            // The maximise box goes along with the sizing border, since maximising would change
            // the size too.
            style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
        }
    }
    const DWORD ex_style = WS_EX_APPWINDOW;
    // A requested 0 becomes 1 and 20000 becomes 16384, so the conversion to int cannot overflow.
    const int width = static_cast<int>(std::clamp<std::uint32_t>(attributes.width, 1, 16384));
    const int height = static_cast<int>(std::clamp<std::uint32_t>(attributes.height, 1, 16384));
    // The attributes give the client size but CreateWindowExW takes the outer one. The monitor is
    // not known yet, so the frame is first measured at the default DPI.
    const SIZE outer =
        outer_size_for_client(width, height, style, ex_style, USER_DEFAULT_SCREEN_DPI);

    // Copied now because the next statement moves loop away.
    const HINSTANCE instance = loop->instance;
    auto* data = new Win32WindowData(std::move(loop));
    // The starting value that WM_SETTINGCHANGE compares against.
    data->theme = read_system_theme();
    const std::wstring title = win32::to_wide(attributes.title);
    HWND hwnd =
        CreateWindowExW(ex_style, kWindowClass, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                        outer.cx, outer.cy, nullptr, nullptr, instance, data);
    if (hwnd == nullptr) {
        // Read before the cleanup, whose own system calls could replace the error code.
        const DWORD error = GetLastError();
        delete data;
        return util::Error::text(
            fmt::format("CreateWindowExW failed: {}", win32::error_text(error)));
    }
    std::shared_ptr<Win32Window> window(new Win32Window(hwnd, instance, data));

    // The frame is as thick as the monitor's DPI makes it; fit the outer size to it.
    const UINT dpi = window_dpi(hwnd);
    data->scale_factor = dpi / static_cast<double>(USER_DEFAULT_SCREEN_DPI);
    if (dpi != USER_DEFAULT_SCREEN_DPI) {
        // The client size stays as requested, in physical pixels; only the allowance for the frame
        // changes.
        const SIZE fitted = outer_size_for_client(width, height, style, ex_style, dpi);
        SetWindowPos(hwnd, nullptr, 0, 0, fitted.cx, fitted.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (attributes.icon) {
        window->set_icon(*attributes.icon);
    }
    if (!data->loop->raw_mouse_registered) {
        // Raw motion goes to whichever of our windows has the focus.
        RAWINPUTDEVICE mouse{};
        mouse.usUsagePage = 0x01;  // generic desktop
        mouse.usUsage = 0x02;      // mouse
        // Registration is shared by the loop's windows and done once. After a failure the flag
        // stays false and the next window tries again.
        data->loop->raw_mouse_registered =
            RegisterRawInputDevices(&mouse, 1, sizeof(mouse)) != FALSE;
    }
    // The style lacks WS_VISIBLE, so the window stays hidden until its size and icon are set.
    ShowWindow(hwnd, attributes.visible ? SW_SHOW : SW_HIDE);
    return window;
}

Win32Window::~Win32Window() {
    // On the loop's thread everything ends at once, in the same order as for
    // kDestroyWindowMessage. On another thread the posted message hands over the record, which
    // must not be touched here afterwards.
    if (GetCurrentThreadId() == data_->loop->thread_id) {
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
        delete data_;
    } else {
        // Only the window's own thread may destroy it. If that thread takes no more
        // messages, the window ends with it and its small record is left behind.
        PostMessageW(hwnd_, kDestroyWindowMessage, 0, 0);
    }
}

// If GetClientRect fails, the zeroed rectangle gives 0 x 0. The lower bound keeps a negative value
// from wrapping to a huge unsigned one.
PhysicalSize Win32Window::inner_size() const {
    RECT client{};
    GetClientRect(hwnd_, &client);
    return {static_cast<std::uint32_t>(std::max<LONG>(client.right, 0)),
            static_cast<std::uint32_t>(std::max<LONG>(client.bottom, 0))};
}

// Reads the setting afresh, so it can be ahead of the last ThemeChanged event.
std::optional<Theme> Win32Window::theme() const {
    return read_system_theme();
}

void Win32Window::request_redraw() {
    // RDW_INTERNALPAINT brings a WM_PAINT even when no part of the window is invalid.
    RedrawWindow(hwnd_, nullptr, nullptr, RDW_INTERNALPAINT);
}

void Win32Window::minimise() {
    ShowWindow(hwnd_, SW_MINIMIZE);
}

void Win32Window::set_icon(const WindowIcon& icon) {
    // A 32 x 32 icon needs at least 4096 bytes. A rejected icon leaves the current one in place.
    if (icon.width == 0 || icon.height == 0 ||
        icon.rgba.size() < static_cast<std::size_t>(icon.width) * icon.height * 4) {
        KLOG_WARN(kTarget, "Ignoring an icon of {}x{} with {} bytes", icon.width, icon.height,
                  icon.rgba.size());
        return;
    }
    HICON created = create_icon(icon);
    if (created == nullptr) {
        KLOG_WARN(kTarget, "Cannot create the window icon: {}", win32::error_text(GetLastError()));
        return;
    }
    // One handle serves both sizes. WM_SETICON does not take ownership, so the record keeps the
    // icon and destroys it later.
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(created));
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(created));
    // The old icon is destroyed only now that the window no longer uses it.
    if (data_->icon != nullptr) {
        DestroyIcon(data_->icon);
    }
    data_->icon = created;
}

}  // namespace core::platform
