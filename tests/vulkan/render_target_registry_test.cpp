/*
 * Tests the shared registries of render target specs, preview ids and ready marks, along with a
 * scrolling flag and the step that applies placements to specs. State outlives a single test, so
 * the tests filter out ids they did not register and undo their changes at the end. Removing a
 * preview reaches across the registries, because its ready mark and its spec go with it.
 * Placements work on a local list of specs instead.
 */
#include "vulkan/render_target_registry.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using core::vulkan::RenderTargetPlacement;
using core::vulkan::RenderTargetSpec;

// The registries are process-wide: each test uses ids of its own and removes them again.
RenderTargetSpec spec(std::uint64_t id, float width) {
    // Only the width varies, which lets a test tell by rect[2] which spec an id holds.
    RenderTargetSpec s;
    s.id = id;
    s.rect = {0.0f, 0.0f, width, 10.0f};
    return s;
}

// Keeps the registry's order, not that of ours, so comparing the result also checks the order of
// registration.
std::vector<std::uint64_t> registered_ids_among(const std::vector<std::uint64_t>& ours) {
    std::vector<std::uint64_t> found;
    for (const std::uint64_t id : core::vulkan::render_target_ids()) {
        if (std::find(ours.begin(), ours.end(), id) != ours.end()) {
            found.push_back(id);
        }
    }
    return found;
}

TEST(RenderTargetRegistryTest, SettingAnIdAgainReplacesItsSpecInPlace) {
    core::vulkan::set_render_target(spec(9101, 1.0f));
    core::vulkan::set_render_target(spec(9102, 2.0f));
    // The third call reuses 9101, which stays ahead of 9102 and takes the new width of 3.
    core::vulkan::set_render_target(spec(9101, 3.0f));
    EXPECT_EQ(registered_ids_among({9101, 9102}), (std::vector<std::uint64_t>{9101, 9102}));
    for (const RenderTargetSpec& s : core::vulkan::snapshot_render_targets()) {
        if (s.id == 9101) {
            EXPECT_EQ(s.rect[2], 3.0f);
        }
    }

    core::vulkan::remove_render_target(9101);
    EXPECT_EQ(registered_ids_among({9101, 9102}), (std::vector<std::uint64_t>{9102}));
    core::vulkan::remove_render_target(9102);
}

TEST(RenderTargetRegistryTest, IdsWithRenderTargetsAppendsTheSpecsNotListed) {
    core::vulkan::set_render_target(spec(9209, 1.0f));
    core::vulkan::set_render_target(spec(9212, 1.0f));
    // 9205 has no spec but stays because it was passed in, 9209 is in both lists and appears once,
    // and 9212 is appended.
    const std::vector<std::uint64_t> all = core::vulkan::ids_with_render_targets({9205, 9209});
    std::vector<std::uint64_t> ours;
    for (const std::uint64_t id : all) {
        if (id >= 9200 && id < 9300) {
            ours.push_back(id);
        }
    }
    EXPECT_EQ(ours, (std::vector<std::uint64_t>{9205, 9209, 9212}));
    // The passed ids come first, even if specs from elsewhere are registered too.
    EXPECT_EQ(all.front(), 9205u);
    core::vulkan::remove_render_target(9209);
    core::vulkan::remove_render_target(9212);
}

TEST(RenderTargetRegistryTest, RemovingAPreviewForgetsItsReadinessAndSpec) {
    core::vulkan::add_preview_id(9301);
    core::vulkan::add_preview_id(9301);
    core::vulkan::set_render_target(spec(9301, 1.0f));
    core::vulkan::mark_preview_ready(9301);
    EXPECT_TRUE(core::vulkan::is_preview_id(9301));
    EXPECT_TRUE(core::vulkan::is_preview_ready(9301));

    // Added twice, removed once: gone, so the list held it once.
    core::vulkan::remove_preview_id(9301);
    EXPECT_FALSE(core::vulkan::is_preview_id(9301));
    EXPECT_FALSE(core::vulkan::is_preview_ready(9301));
    EXPECT_TRUE(registered_ids_among({9301}).empty());

    core::vulkan::add_preview_id(9302);
    core::vulkan::mark_preview_ready(9302);
    // Clearing drops the ready marks only. 9302 remains a preview id and has to be removed
    // separately.
    core::vulkan::clear_ready_previews();
    EXPECT_TRUE(core::vulkan::is_preview_id(9302));
    EXPECT_FALSE(core::vulkan::is_preview_ready(9302));
    core::vulkan::remove_preview_id(9302);
}

TEST(RenderTargetRegistryTest, ReadyIsLoggedOnceWithTheCountAfterIt) {
    // The logged count is the number of ready marks, so marks left by an earlier test would turn
    // the expected 1 into something higher.
    core::vulkan::clear_ready_previews();
    korvel_test::TargetLogCapture capture("core::base::render_target");
    // Lets messages of debug level and above through this logger.
    core::util::log_target("core::base::render_target").set_level(spdlog::level::debug);

    core::vulkan::mark_preview_ready(9401);
    core::vulkan::mark_preview_ready(9402);
    // 9401 is already marked, so this call adds no line.
    core::vulkan::mark_preview_ready(9401);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"Preview 9401 ready count=1",
                                                         "Preview 9402 ready count=2"}));
    core::vulkan::clear_ready_previews();
}

TEST(RenderTargetRegistryTest, ScrollingFlagIsStored) {
    core::vulkan::set_targets_scrolling(true);
    EXPECT_TRUE(core::vulkan::targets_scrolling());
    // The flag is shared by the whole process, so it is left at false.
    core::vulkan::set_targets_scrolling(false);
    EXPECT_FALSE(core::vulkan::targets_scrolling());
}

// An anchored spec takes the first placement of its id; an unanchored one, or one nobody has
// placed, keeps its own rectangles.
TEST(RenderTargetRegistryTest, PlacementsReplaceTheRectanglesOfAnchoredSpecs) {
    // The ids 1 to 3 are never registered here, so they cannot clash with those of other tests. A
    // default UiAnchor is enough, since the specs are told apart by whether an anchor is present.
    RenderTargetSpec anchored = spec(1, 10.0f);
    anchored.anchor = core::vulkan::UiAnchor{};
    RenderTargetSpec unplaced = spec(2, 20.0f);
    unplaced.anchor = core::vulkan::UiAnchor{};
    RenderTargetSpec free = spec(3, 30.0f);

    RenderTargetPlacement first;
    first.id = 1;
    first.rect = {5, 6, 70, 80};
    first.clip = {0, 0, 100, 100};
    first.exclusions[1] = {1, 2, 3, 4};
    // Has the same id as first but another rect, so a later placement overriding an earlier one
    // would show in specs[0].
    RenderTargetPlacement second = first;
    second.rect = {9, 9, 9, 9};
    // Matches the id of free, which must still keep its own rect because it has no anchor.
    RenderTargetPlacement for_free = first;
    for_free.id = 3;

    std::vector<RenderTargetSpec> specs{anchored, unplaced, free};
    core::vulkan::apply_placements(specs, {first, second, for_free});
    EXPECT_EQ(specs[0].rect, first.rect);
    EXPECT_EQ(specs[0].clip, first.clip);
    EXPECT_EQ(specs[0].exclusions, first.exclusions);
    EXPECT_EQ(specs[1].rect, unplaced.rect);
    EXPECT_EQ(specs[2].rect, free.rect);
}

}  // namespace
