/*
 * Creates an SDL window and keeps what the rest of the program asks of it: native X11 handles,
 * size in physical pixels, scale factor and a pending redraw flag. create() opens the window, the
 * constructor reads its handles, and only then can the scale be worked out, since that may need
 * the X11 display. Redraw requests pass through an atomic flag plus a wake posted to the context,
 * and the loop takes the flag later. The window shares ownership of the context, which also does
 * the destroying.
 */
#include "platform/linux/sdl_window.h"

#include "util/log.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace core::platform {

namespace {

constexpr const char* kTarget = "core::platform";

// Keeps the extent positive and within int: 0 becomes 1 and 20000 becomes 16384.
int clamp_extent(std::uint32_t value) {
    return static_cast<int>(std::clamp<std::uint32_t>(value, 1, 16384));
}

// The desktop's own scale on X11, where windows have no scale of their own: the Xft.dpi
// resource that desktop environments set (96 dpi is 1.0). 0 when it is not set.
double xft_scale(void* display) {
    // Xlib owns this string, so it must not be freed here.
    const char* resources = XResourceManagerString(static_cast<Display*>(display));
    if (resources == nullptr) {
        return 0.0;
    }
    constexpr const char kKey[] = "Xft.dpi:";
    // Compares at line starts only, so the key is not matched inside another entry. With
    // "Xft.antialias: 1" followed by "Xft.dpi: 144", the second pass matches and yields 144 / 96 =
    // 1.5.
    for (const char* line = resources; line != nullptr && *line != '\0';) {
        if (std::strncmp(line, kKey, sizeof(kKey) - 1) == 0) {
            const double dpi = std::strtod(line + sizeof(kKey) - 1, nullptr);
            // The first match decides; a value that does not parse reads as 0 and so counts as not
            // set.
            return std::isfinite(dpi) && dpi > 0.0 ? dpi / 96.0 : 0.0;
        }
        line = std::strchr(line, '\n');
        if (line != nullptr) {
            ++line;
        }
    }
    return 0.0;
}

}  // namespace

util::Result<std::shared_ptr<SdlWindow>> SdlWindow::create(std::shared_ptr<SdlContext> context,
                                                           const WindowAttributes& attributes) {
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= attributes.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (attributes.resizable) {
        flags |= SDL_WINDOW_RESIZABLE;
    }
    if (attributes.borderless) {
        flags |= SDL_WINDOW_BORDERLESS;
    }
    const int width = clamp_extent(attributes.width);
    const int height = clamp_extent(attributes.height);

    SDL_Window* window = nullptr;
    if (!context->headless()) {
        window =
            SDL_CreateWindow(attributes.title.c_str(), SDL_WINDOWPOS_UNDEFINED,
                             SDL_WINDOWPOS_UNDEFINED, width, height, flags | SDL_WINDOW_VULKAN);
        if (window == nullptr) {
            // Our surface is made from the X11 handles, so a window without SDL's Vulkan
            // loading still serves; the renderer reports a missing Vulkan itself.
            KLOG_DEBUG(kTarget, "SDL window without Vulkan flag: {}", SDL_GetError());
        }
    }
    // Reached with null in two cases: a headless context, which skips the Vulkan attempt, and a
    // Vulkan attempt that failed.
    if (window == nullptr) {
        window = SDL_CreateWindow(attributes.title.c_str(), SDL_WINDOWPOS_UNDEFINED,
                                  SDL_WINDOWPOS_UNDEFINED, width, height, flags);
    }
    if (window == nullptr) {
        return util::Error::text(fmt::format("SDL_CreateWindow failed: {}", SDL_GetError()));
    }
    // The constructor is private, so make_shared cannot call it. From here the object owns the SDL
    // window, and context has been moved from.
    std::shared_ptr<SdlWindow> result(new SdlWindow(std::move(context), window));

    // The size asked for is physical pixels; where SDL counts points, ask for fewer.
    const double ratio = result->pixels_per_point();
    // With a ratio of 2, a request for 1280x720 becomes 640x360 points, which is 1280x720 pixels
    // again.
    if (ratio > 1.0) {
        SDL_SetWindowSize(window, std::max(1, static_cast<int>(std::lround(width / ratio))),
                          std::max(1, static_cast<int>(std::lround(height / ratio))));
    }
    if (attributes.icon) {
        result->set_icon(*attributes.icon);
    }
    // The result is dropped because nobody outside has seen the initial 1.0 yet.
    result->update_scale_factor();
    return result;
}

SdlWindow::SdlWindow(std::shared_ptr<SdlContext> context, SDL_Window* window)
    : context_(std::move(context)), window_(window), id_(SDL_GetWindowID(window)) {
    SDL_SysWMinfo info;
    // SDL reads the version to learn which struct layout the caller was built with, so it must be
    // filled in before the query.
    SDL_VERSION(&info.version);
    // On another subsystem, such as Wayland, both handles keep their zero values and the Xft
    // lookup is skipped.
    if (SDL_GetWindowWMInfo(window_, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        x11_display_ = info.info.x11.display;
        x11_window_ = static_cast<std::uintptr_t>(info.info.x11.window);
        context_->adopt_x11_display(x11_display_);
    }
}

SdlWindow::~SdlWindow() {
    // Runs before the members are released, so context_ is still alive for this call.
    context_->destroy_window(window_);
}

PhysicalSize SdlWindow::inner_size() const {
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(window_, &width, &height);
    // A negative value would wrap to a huge unsigned size, hence the floor at 0.
    return {static_cast<std::uint32_t>(std::max(width, 0)),
            static_cast<std::uint32_t>(std::max(height, 0))};
}

double SdlWindow::pixels_per_point() const {
    int points = 0;
    int pixels = 0;
    int unused = 0;
    SDL_GetWindowSize(window_, &points, &unused);
    SDL_GetWindowSizeInPixels(window_, &pixels, &unused);
    // Width alone decides the ratio; a zero width on either side gives 1.0 instead of a division
    // by zero.
    return points > 0 && pixels > 0 ? static_cast<double>(pixels) / points : 1.0;
}

// SDL's own ratio wins, then the desktop's Xft setting, then 1.0, so the two scales are never
// multiplied together.
double SdlWindow::compute_scale_factor() const {
    const double ratio = pixels_per_point();
    if (ratio > 1.0) {
        return ratio;
    }
    if (x11_display_ != nullptr) {
        const double xft = xft_scale(x11_display_);
        if (xft > 0.0) {
            return xft;
        }
    }
    return 1.0;
}

bool SdlWindow::update_scale_factor() {
    const double scale = compute_scale_factor();
    // The exchange stores the new value and hands back the old one in one step, so readers on
    // other threads see one or the other.
    return scale_factor_.exchange(scale) != scale;
}

void SdlWindow::request_redraw() {
    // Safe from any thread: the loop delivers the request on its next turn.
    if (!redraw_requested_.exchange(true)) {
        // Posted only when the flag was clear: ten requests before the loop takes the flag cause
        // one wake. The flag is set first, so the woken loop finds it.
        context_->post_wake(SdlContext::kWakeRedraw);
    }
}

void SdlWindow::minimise() {
    SDL_MinimizeWindow(window_);
}

void SdlWindow::set_icon(const WindowIcon& icon) {
    // Widening the width first makes the product a size_t; a 32x32 icon needs 4096 bytes, and a
    // longer buffer is accepted.
    if (icon.width == 0 || icon.height == 0 ||
        icon.rgba.size() < static_cast<std::size_t>(icon.width) * icon.height * 4) {
        KLOG_WARN(kTarget, "Ignoring an icon of {}x{} with {} bytes", icon.width, icon.height,
                  icon.rgba.size());
        return;
    }
    // SDL copies the pixels, so the surface only borrows them for this call.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint8_t*>(icon.rgba.data()), static_cast<int>(icon.width),
        static_cast<int>(icon.height), 32, static_cast<int>(icon.width * 4),
        SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr) {
        KLOG_WARN(kTarget, "Cannot set the window icon: {}", SDL_GetError());
        return;
    }
    SDL_SetWindowIcon(window_, surface);
    // Frees the surface alone; the pixels still belong to the icon.
    SDL_FreeSurface(surface);
}

}  // namespace core::platform
