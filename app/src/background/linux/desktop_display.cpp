#include "background/desktop_display.h"

#include <fmt/format.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/environment.h"

namespace drelvane::background {

namespace {

core::util::Error cannot_open() {
    const std::string name = core::platform::env_var("DISPLAY").value_or("");
    if (name.empty()) {
        return core::util::Error::text("cannot open the X display: DISPLAY is not set");
    }
    return core::util::Error::text(fmt::format("cannot open the X display \"{}\"", name));
}

bool has_extension(xcb_connection_t* connection, const char* name) {
    const xcb_query_extension_cookie_t cookie =
        xcb_query_extension(connection, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(connection, cookie, nullptr);
    const bool present = reply != nullptr && reply->present != 0;
    std::free(reply);
    return present;
}

}  // namespace

// XCB rather than Xlib: a lost connection is a state to ask for, where Xlib's would call its
// I/O error handler, which ends the process.
struct DesktopDisplayWatch::State {
    xcb_connection_t* connection = nullptr;

    ~State() { xcb_disconnect(connection); }
};

DesktopDisplayWatch::DesktopDisplayWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}
DesktopDisplayWatch::DesktopDisplayWatch(DesktopDisplayWatch&&) noexcept = default;
DesktopDisplayWatch& DesktopDisplayWatch::operator=(DesktopDisplayWatch&&) noexcept = default;
DesktopDisplayWatch::~DesktopDisplayWatch() = default;

core::util::Result<DesktopDisplayWatch> DesktopDisplayWatch::open() {
    auto state = std::make_unique<State>();
    // Even a failed connect gives an object, which only its disconnect releases.
    state->connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(state->connection) != 0) {
        return cannot_open();
    }
    return DesktopDisplayWatch(std::move(state));
}

bool DesktopDisplayWatch::lost() {
    // Nothing is asked of the server, so whatever comes is dropped; the read is what finds a
    // connection the server has closed.
    while (xcb_generic_event_t* event = xcb_poll_for_event(state_->connection)) {
        std::free(event);
    }
    return xcb_connection_has_error(state_->connection) != 0;
}

core::util::Result<void> check_window_presentation() {
    DesktopDisplayWatch::State state;
    state.connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(state.connection) != 0) {
        return cannot_open();
    }
    xcb_connection_t* connection = state.connection;
    // X registers Xinerama only while it joins several screens.
    if (has_extension(connection, "XINERAMA") && !has_extension(connection, "Present")) {
        return core::util::Error::text(
            "cannot draw on this X server: it joins its screens with Xinerama and so goes "
            "without the Present extension, which showing frames in a window needs");
    }
    return core::util::Ok();
}

core::util::Result<void> check_desktop_display() {
    auto watch = DesktopDisplayWatch::open();
    if (!watch.ok()) {
        return watch.error();
    }
    return core::util::Ok();
}

}  // namespace drelvane::background
