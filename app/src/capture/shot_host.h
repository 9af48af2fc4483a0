#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "capture/shot_plan.h"
#include "util/result.h"

namespace drelvane::capture {

// What the screenshot driver asks of the engine. The application carries it out on its engine;
// tests record the calls.
class ShotHost {
  public:
    virtual ~ShotHost() = default;

    // The window's viewport width and height; 0 wide while it has none.
    virtual std::pair<float, float> window_size() const = 0;
    // The largest image side the device renders; 0 while no device is known.
    virtual std::uint32_t max_image_size() const = 0;
    // The picker page is done starting up: its start-up logo is gone.
    virtual bool picker_ready() const = 0;
    // Resize to the main thread, so the shot's scene is laid out at the image's size.
    virtual void resize_window(std::uint32_t width, std::uint32_t height) = 0;
    // Resize to the window's own size again: the swapchain only draws while the viewport
    // matches the window, and a recording reads back what it draws.
    virtual void restore_window() = 0;
    // Makes the shot's scene the only active one; its engine scene id, or none when it cannot
    // be shown (the host logs why).
    virtual std::optional<std::uint64_t> show(const Shot& shot) = 0;
    // Opens the settings page or scrolls the page as the shot asks, then lays out a throwaway
    // copy of the scene at the image size, so the render that follows finds it settled.
    virtual void prepare(const Shot& shot, std::uint64_t scene, std::uint32_t width,
                         std::uint32_t height) = 0;
    // Sends a copy of the scene, fitted to the image size, to be rendered as the image of
    // `path`: into a file of its own, so that an image an earlier run left at `path` stays
    // until the new one is whole. The path the render thread's answer names; none when the
    // scene is gone.
    virtual std::optional<std::filesystem::path> render(std::uint64_t scene,
                                                        const std::filesystem::path& path,
                                                        std::uint32_t width, std::uint32_t height,
                                                        bool without_alpha) = 0;
    // Puts the image rendered into `rendered` in place of `path`; why not when it was not
    // written (an earlier image at `path` is then left as it was).
    virtual core::util::Result<void> keep_image(const std::filesystem::path& rendered,
                                                const std::filesystem::path& path) = 0;
    // Removes what was rendered for a shot that was given up.
    virtual void discard_image(const std::filesystem::path& rendered) = 0;
};

}  // namespace drelvane::capture
