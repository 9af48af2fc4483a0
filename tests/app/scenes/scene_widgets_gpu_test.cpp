// Fireflies and the Korvel logo drawn as their widgets write them, from offscreen renders.

#include "support/offscreen_render_test.h"

#include "base/ui_node.h"
#include "engine/camera_orthographic.h"
#include "engine/scene.h"
#include "scenes/fireflies.h"
#include "scenes/korvel_logo.h"

#include <glm/geometric.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace drelvane {
namespace {

using core::engine::Scene;
using namespace std::chrono_literals;
using Pixels = std::vector<std::uint8_t>;

// The camera's box equals the viewport in pixels, so one world unit is one pixel and a node's
// rectangle covers the same coordinates in the rendered picture.
Scene scene_of(std::uint32_t width, std::uint32_t height) {
    Scene scene(1, core::engine::CameraOrthographic(0.0f, 0.0f, float(width), float(height), -1.0f,
                                                    1.0f, 0.0f, true));
    scene.viewport_rect = {0, 0, float(width), float(height)};
    return scene;
}

// Equal layout and visual rectangles describe a node that is not scrolled.
core::base::UiNode node_at(core::base::Rect rect) {
    core::base::UiNode node;
    node.layout_rect = rect;
    node.visual_rect = rect;
    return node;
}

class SceneWidgetsRenderTest : public korvel_test::OffscreenRenderTest {
  protected:
    // The name becomes the PNG's file name, so renders that should all be kept need different
    // names; the pointer test adds the size and a suffix for this reason.
    Pixels render(const Scene& scene, std::uint32_t width, std::uint32_t height,
                  const std::string& name) {
        return render_to_png(
            scene, width, height,
            std::filesystem::path(KORVEL_BINARY_DIR) / "scene_widgets" / (name + ".png"));
    }
};

// Warm pixels brighter than the night grouped into 4-connected blobs; returns the blob count.
std::size_t warm_blobs(const Pixels& p, std::uint32_t width, std::uint32_t height,
                       std::vector<std::uint32_t>& cells_hit) {
    // The label doubles as the visited mark: -1 means not reached yet, any other value is the
    // number of the blob that claimed the pixel.
    std::vector<std::int32_t> label(std::size_t(width) * height, -1);
    // Red must clear blue by more than 40, which rejects bright but neutral pixels: (120, 80, 40)
    // is warm, (120, 120, 120) is not.
    auto warm = [&](std::size_t i) {
        const int r = p[i * 4];
        const int g = p[i * 4 + 1];
        const int b = p[i * 4 + 2];
        return r > 90 && g > 50 && r > b + 40;
    };
    std::size_t blobs = 0;
    std::vector<std::size_t> stack;
    for (std::size_t start = 0; start < label.size(); ++start) {
        if (label[start] >= 0 || !warm(start)) {
            continue;
        }
        const auto x = std::uint32_t(start % width);
        const auto y = std::uint32_t(start / width);
        // A blob is credited to one cell of a 4x4 grid, by the first of its pixels the row-by-row
        // scan meets. At 1920x1080, x = 1000 and y = 300 give row 1200 / 1080 = 1 and column 4000
        // / 1920 = 2, so index 6. The caller must pass 16 entries, already zeroed, since counts
        // are added to what is there.
        cells_hit[(y * 4 / height) * 4 + x * 4 / width] += 1;
        stack.push_back(start);
        // Pixels are labelled when pushed, not when popped, so none can be on the stack twice.
        label[start] = std::int32_t(blobs);
        while (!stack.empty()) {
            const std::size_t i = stack.back();
            stack.pop_back();
            const std::size_t ix = i % width;
            // A neighbour outside the picture is replaced by i itself, which already has a label
            // and is skipped. The tests on ix stop a step from wrapping into another row: at width
            // 1920, pixel 1920 has ix 0, and i - 1 would be the right end of the row above.
            const std::size_t neighbours[4] = {ix > 0 ? i - 1 : i, ix + 1 < width ? i + 1 : i,
                                               i >= width ? i - width : i,
                                               i + width < label.size() ? i + width : i};
            for (const std::size_t n : neighbours) {
                if (label[n] < 0 && warm(n)) {
                    label[n] = std::int32_t(blobs);
                    stack.push_back(n);
                }
            }
        }
        ++blobs;
    }
    return blobs;
}

TEST_F(SceneWidgetsRenderTest, FirefliesGlowWarmOverADarkGreenNight) {
    constexpr std::uint32_t kWidth = 1920;
    constexpr std::uint32_t kHeight = 1080;
    Scene scene = scene_of(kWidth, kHeight);
    FirefliesWidget widget = build_fireflies(scene);
    thread_firefly_random() = FireflyRandom(20261219);  // the same picture every run
    const core::base::UiNode node = node_at({0, 0, kWidth, kHeight});
    // Time is handed in, 16 ms after the widget's own start, so the step does not depend on how
    // fast the test runs.
    widget.update_at(scene, node, widget.last_update + 16ms);
    ASSERT_EQ(widget.swarm.particles.size(), 64u);

    const Pixels p = render(scene, kWidth, kHeight, "fireflies_1920x1080");
    ASSERT_EQ(p.size(), std::size_t(kWidth) * kHeight * 4);
    double sum[3] = {0, 0, 0};
    std::size_t dark = 0;
    for (std::size_t i = 0; i < p.size(); i += 4) {
        ASSERT_EQ(p[i + 3], 255);
        const int total = p[i] + p[i + 1] + p[i + 2];
        // A sum below 90 means an average below 30 per channel. Colour is summed over these pixels
        // alone, so the warm sprites cannot tilt the comparison of the background's channels.
        if (total < 90) {
            ++dark;
            for (int c = 0; c < 3; ++c) {
                sum[c] += p[i + c];
            }
        }
    }
    // Mostly dark, and the dark part leans green.
    EXPECT_GT(double(dark) / double(kWidth * kHeight), 0.8);
    EXPECT_GT(sum[1], sum[0]);
    EXPECT_GT(sum[1], sum[2]);

    std::vector<std::uint32_t> cells(16, 0);
    const std::size_t blobs = warm_blobs(p, kWidth, kHeight, cells);
    // Some dim or overlapping sprites do not show as blobs of their own.
    EXPECT_GE(blobs, 32u);
    // 64 is the particle count asserted above; more blobs would mean sprites in pieces or warm
    // pixels that belong to no sprite.
    EXPECT_LE(blobs, 64u);
    const auto hit =
        std::count_if(cells.begin(), cells.end(), [](std::uint32_t n) { return n > 0; });
    EXPECT_GE(hit, 10) << "the blobs clump";
}

TEST_F(SceneWidgetsRenderTest, FirefliesMoveAndGatherAroundAHeldPointer) {
    struct Size {
        std::uint32_t width;
        std::uint32_t height;
    };
    // The same two side lengths in both orientations, so a mistake in the aspect ratio has a
    // chance to show in one of them.
    for (const Size size : {Size{320, 180}, Size{180, 320}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        Scene scene = scene_of(size.width, size.height);
        FirefliesWidget widget = build_fireflies(scene);
        thread_firefly_random() = FireflyRandom(7);
        const core::base::UiNode node = node_at({0, 0, float(size.width), float(size.height)});
        auto now = widget.last_update;
        // Captures now by reference, so successive calls continue one timeline: 60 steps are 0.96
        // s and 240 steps are 3.84 s of animation time.
        auto run = [&](int steps) {
            for (int i = 0; i < steps; ++i) {
                now += 16ms;
                widget.update_at(scene, node, now);
            }
        };
        run(1);
        const std::string tag = std::to_string(size.width) + "x" + std::to_string(size.height);
        const Pixels first = render(scene, size.width, size.height, "fireflies_" + tag);
        run(60);
        const Pixels later = render(scene, size.width, size.height, "fireflies_" + tag + "_later");
        ASSERT_EQ(first.size(), later.size());
        std::size_t changed = 0;
        for (std::size_t i = 0; i < first.size(); i += 4) {
            ASSERT_EQ(first[i + 3], 255);
            changed += first[i] != later[i] || first[i + 1] != later[i + 1] ? 1 : 0;
        }
        // The limit is half a percent of the pixels: 320 * 180 = 57600, so more than 288 must
        // differ in red or green.
        EXPECT_GT(changed, first.size() / 4 / 200) << "a second later looks the same";

        // Held at a quarter of the way in, the sprites gather there.
        const glm::vec2 at(0.25f, 0.3f);
        // The position is a fraction of the viewport, scaled to pixels for centre below: (0.25,
        // 0.3) of 320x180 is pixel (80, 54).
        scene.interaction.position = at;
        scene.interaction.press = 1.0f;
        scene.interaction.pressed = true;
        run(240);
        const Pixels held = render(scene, size.width, size.height, "fireflies_" + tag + "_held");
        const float reach = 0.25f * float(std::min(size.width, size.height));
        const glm::vec2 centre = at * glm::vec2(size.width, size.height);
        // The share of the warm sprite pixels that lie near the pointer.
        auto share_near = [&](const Pixels& p) {
            std::size_t near = 0;
            std::size_t all = 0;
            for (std::uint32_t y = 0; y < size.height; ++y) {
                for (std::uint32_t x = 0; x < size.width; ++x) {
                    const std::size_t i = (std::size_t(y) * size.width + x) * 4;
                    if (p[i] > 90 && p[i] > p[i + 2] + 40) {
                        ++all;
                        near += glm::length(glm::vec2(x, y) - centre) < reach ? 1 : 0;
                    }
                }
            }
            // A picture without warm pixels yields 0 instead of a division by zero, so vanished
            // sprites fail the check on the held picture.
            return all == 0 ? 0.0 : double(near) / double(all);
        };
        // The circle has a radius of 45 pixels in both sizes and covers about 6360 of 57600
        // pixels, so evenly spread sprites would give a share near 0.11.
        EXPECT_GT(share_near(held), 0.3);
        // Comparing with the picture before the press rules out a cluster that already happened to
        // be there.
        EXPECT_GT(share_near(held), 2.0 * share_near(later));
    }
}

TEST_F(SceneWidgetsRenderTest, LogoIsGreenInsideItsBoxAndBlackOutside) {
    constexpr std::uint32_t kSize = 320;
    Scene scene = scene_of(kSize, kSize);
    LogoWidget widget = build_logo(scene);
    // The logo's size centred in the 320-pixel square: (320 - 96) / 2 = 112 and (320 - 138.667) /
    // 2 = 90.667.
    const core::base::Rect box{112, 90.666f, 96.000008f, 138.66667f};
    widget.update_at(scene, node_at(box), widget.created + 300ms);

    const Pixels p = render(scene, kSize, kSize, "logo_320x320");
    ASSERT_EQ(p.size(), std::size_t(kSize) * kSize * 4);
    const float pad_x = 0.07f * box.width;
    const float pad_y = 0.07f * box.height;
    std::size_t lit = 0;
    for (std::uint32_t y = 0; y < kSize; ++y) {
        for (std::uint32_t x = 0; x < kSize; ++x) {
            const std::size_t i = (std::size_t(y) * kSize + x) * 4;
            // Pixel x spans x to x + 1 and counts as inside if it overlaps the padded box at all.
            // The left edge is 112 - 6.72 = 105.28, so pixel 105 is inside and pixel 104 must be
            // black.
            const bool inside = x + 1 > box.x - pad_x && x < box.x + box.width + pad_x &&
                                y + 1 > box.y - pad_y && y < box.y + box.height + pad_y;
            SCOPED_TRACE(testing::Message() << x << "," << y);
            EXPECT_EQ(p[i], 0);
            EXPECT_EQ(p[i + 2], 0);
            if (!inside) {
                EXPECT_EQ(p[i + 1], 0);
            }
            lit += p[i + 1] > 100 ? 1 : 0;
            // Stops at the first bad pixel; otherwise a wrong picture could report failures for up
            // to 102400 pixels.
            if (HasFailure()) {
                return;
            }
        }
    }
    // 0.08 * 96 * 138.667 is about 1064.9, cut to 1064. Without this lower bound an entirely black
    // picture would pass.
    EXPECT_GT(lit, std::size_t(0.08f * box.width * box.height));
}

}  // namespace
}  // namespace drelvane
