/*
 * Stands in for the window and renderer behind the screenshot driver. Most requests become a line
 * of text in one list, so a test can compare the whole sequence, while the answers come from
 * public fields that the test sets beforehand. The id given by show() reappears in the prepare and
 * render lines, which ties them to their shot. No image file is ever written.
 */
#pragma once

// A screenshot host that records what the driver asked for, in order, and plays a window that
// takes a requested size at once.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "capture/shot_host.h"
#include "platform/path_text.h"

namespace korvel_test {

class FakeShotHost final : public drelvane::capture::ShotHost {
  public:
    std::pair<float, float> window_size() const override { return window; }
    std::uint32_t max_image_size() const override { return max_image; }
    bool picker_ready() const override { return picker_started; }
    void resize_window(std::uint32_t width, std::uint32_t height) override {
        calls.push_back(fmt::format("resize {}x{}", width, height));
        // When this is off the request is still recorded but the size stays put, like a window
        // that refuses to resize.
        if (window_follows) {
            window = {static_cast<float>(width), static_cast<float>(height)};
        }
    }
    // Only recorded: window_size() goes on reporting the last size taken.
    void restore_window() override { calls.push_back("restore window"); }
    std::optional<std::uint64_t> show(const drelvane::capture::Shot& shot) override {
        const std::string name = drelvane::capture::ui_shot_name(shot);
        // A refused shot uses up no id, so the next one shown gets the number it would have had.
        if (unshowable.contains(name)) {
            calls.push_back("cannot show " + name);
            return std::nullopt;
        }
        // Logs the id before it is raised: the first shot shown is 5, the second 6.
        calls.push_back(fmt::format("show {} as {}", name, next_id));
        return next_id++;
    }
    void prepare(const drelvane::capture::Shot& shot, std::uint64_t scene, std::uint32_t width,
                 std::uint32_t height) override {
        calls.push_back(fmt::format("prepare {} {} {}x{}", drelvane::capture::ui_shot_name(shot),
                                    scene, width, height));
    }
    std::optional<std::filesystem::path> render(std::uint64_t scene,
                                                const std::filesystem::path& path,
                                                std::uint32_t width, std::uint32_t height,
                                                bool without_alpha) override {
        // Gives for example "render 5 640x360 rgb out/a.png". Normalising with forward slashes
        // keeps the text equal on all platforms.
        calls.push_back(fmt::format("render {} {}x{}{} {}", scene, width, height,
                                    without_alpha ? " rgb" : "",
                                    path.lexically_normal().generic_string()));
        // Keeps the path as it was passed, not normalised.
        rendered.push_back(path);
        return path;
    }
    core::util::Result<void> keep_image(const std::filesystem::path&,
                                        const std::filesystem::path& path) override {
        // Matches the file name of the destination alone, without its folder; the source path is
        // ignored.
        if (unwritten.contains(core::platform::path_to_utf8(path.filename()))) {
            return core::util::Error::text("the image was not written");
        }
        return core::util::Ok();
    }
    void discard_image(const std::filesystem::path& rendered_path) override {
        // Kept apart from the call list, so its order relative to the other calls is not recorded.
        discarded.push_back(rendered_path);
    }

    std::vector<std::string> calls;
    std::vector<std::filesystem::path> rendered;
    std::pair<float, float> window{320.0f, 180.0f};
    bool window_follows = true;
    std::uint32_t max_image = 16384;
    bool picker_started = true;
    std::uint64_t next_id = 5;
    // Compared with the text from ui_shot_name().
    std::set<std::string> unshowable;  // shot names
    std::set<std::string> unwritten;   // file names
    std::vector<std::filesystem::path> discarded;
};

}  // namespace korvel_test
