/*
 * Checks the rules for drawing previews as plain function calls, with no Vulkan device involved. A
 * table varies one set of baseline inputs to pin down when a preview is drawn, and a short test
 * follows the render count that feeds this decision. The fixture then fills maps of existing and
 * waiting objects and asks whether a scene has enough to count as ready.
 */
#include "vulkan/preview_policy.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using core::vulkan::PreviewDrawInputs;

constexpr std::array<float, 4> kRect{0, 0, 100, 100};
// Starts at x 99.5 while kRect ends at 100, which leaves a strip half a pixel wide.
constexpr std::array<float, 4> kHalfPixelClip{99.5f, 0, 100, 100};

// The baseline is a fully visible preview, one of three, that isn't scrolling. With the frame
// counter at 10, id 4 gives the even sum 14, while ids 3 and 5 give the odd sums 13 and 15.
PreviewDrawInputs inputs(std::uint64_t id, std::uint8_t render_count) {
    return {.id = id,
            .render_count = render_count,
            .scrolling = false,
            .spec_count = 3,
            .frame_counter = 10,
            .rect = kRect,
            .clip = kRect};
}

TEST(PreviewPolicyTest, DrawDecision) {
    struct Case {
        PreviewDrawInputs in;
        bool draw;
        const char* why;
    };
    // Takes the inputs by value, so a change made for one row can't reach another.
    auto with = [](PreviewDrawInputs in, auto change) {
        change(in);
        return in;
    };
    // A render count below 2 wins over the reasons to skip: such rows expect a draw despite an odd
    // sum, scrolling or a nearly hidden rectangle. The same conditions with a count of 2 expect
    // none.
    const std::vector<Case> cases = {
        {inputs(4, 2), true, "even sum, visible"},
        {inputs(3, 2), false, "odd sum with several previews"},
        {inputs(5, 2), false, "odd sum with several previews"},
        {inputs(3, 1), true, "not yet drawn twice while ready"},
        {with(inputs(3, 2), [](auto& in) { in.spec_count = 1; }), true, "the only preview"},
        {with(inputs(4, 2), [](auto& in) { in.scrolling = true; }), false, "scrolling"},
        {with(inputs(4, 0), [](auto& in) { in.scrolling = true; }), true, "new, scrolling"},
        {with(inputs(4, 2), [](auto& in) { in.clip = kHalfPixelClip; }), false,
         "half a pixel visible"},
        {with(inputs(4, 1), [](auto& in) { in.clip = kHalfPixelClip; }), true,
         "half a pixel visible, not yet drawn twice"},
        {with(inputs(4, 255), [](auto& in) { in.frame_counter = 0xffffffffull + 1; }), true,
         "parity of the 32-bit sum"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::vulkan::preview_should_draw(c.in), c.draw)
            << c.why << " (id " << c.in.id << ")";
    }
}

TEST(PreviewPolicyTest, RenderCountGrowsWhileReadyAndDropsOtherwise) {
    EXPECT_EQ(core::vulkan::next_render_count(0, true), 1);
    EXPECT_EQ(core::vulkan::next_render_count(254, true), 255);
    // The count stops at 255; wrapping to 0 would make a long-drawn preview look new.
    EXPECT_EQ(core::vulkan::next_render_count(255, true), 255);
    EXPECT_EQ(core::vulkan::next_render_count(7, false), 0);
}

class PreviewReadinessTest : public ::testing::Test {
  protected:
    // The scene takes the upper 32 bits and the entity the lower 32, so scene 7 with entity 1
    // gives 0x700000001.
    static std::uint64_t object_id(std::uint64_t scene, std::uint32_t entity) {
        return (scene << 32) | entity;
    }

    void add_object(std::uint64_t id, std::string pipeline) {
        core::vulkan::RenderObject object;
        object.pipeline_name = std::move(pipeline);
        objects.emplace(id, std::move(object));
    }

    // A null map stands for objects whose lock is poisoned. A pipeline counts as built when its
    // name is in the set below.
    bool ready(std::uint64_t scene, bool poisoned = false) const {
        return core::vulkan::preview_objects_ready(
            scene, poisoned ? nullptr : &objects, pending_objects, pending_textures,
            [this](const std::string& name) { return built.contains(name); });
    }

    core::vulkan::RenderObjectMap objects;
    std::unordered_map<std::string, std::vector<core::vulkan::RenderObjectDesc>> pending_objects;
    std::unordered_map<std::uint64_t, std::shared_ptr<core::vulkan::Texture>> pending_textures;
    std::set<std::string> built{"quad", "text"};
};

TEST_F(PreviewReadinessTest, NeedsTwoDrawableObjectsAndNothingPending) {
    add_object(object_id(7, 0), "quad");
    add_object(object_id(7, 1), "still_building");
    add_object(object_id(8, 0), "quad");  // another scene's
    EXPECT_FALSE(ready(7)) << "one object with a pipeline";

    add_object(object_id(7, 2), "text");
    EXPECT_TRUE(ready(7));
    EXPECT_FALSE(ready(7, true)) << "poisoned objects lock";

    core::vulkan::RenderObjectDesc waiting;
    waiting.id = object_id(7, 3);
    pending_objects["later"].push_back(waiting);
    EXPECT_FALSE(ready(7)) << "an object waits for its pipeline";
    // The same entry stays queued and only its id moves to scene 9, so the change in the answer
    // comes from the scene alone.
    pending_objects["later"].front().id = object_id(9, 0);
    EXPECT_TRUE(ready(7)) << "only another scene's object waits";

    // The null texture still counts as waiting, since the key alone ties it to scene 7.
    pending_textures[object_id(7, 4)] = nullptr;
    EXPECT_FALSE(ready(7)) << "a texture waits";
}

}  // namespace
