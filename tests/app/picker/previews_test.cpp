/*
 * Checks the live scenes shown in the picker's tiles and on the settings page. Tile rectangles
 * become requests, visible ones go first, and update_tile_previews acts on them over several
 * calls, building scenes into previews_ and adding or removing render targets; drawn_tile_previews
 * then reads the same slots. The tests stand in for layout with place() and for the renderer with
 * mark_preview_ready, which prefetching and the drawn count wait for. Scenes belong to one test's
 * engine, but targets and ready marks are kept for the process, so SetUp and TearDown clear them.
 */
#include "picker/previews.h"

#include "picker/picker_registry.h"

#include "base/ui_manager.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "scenes/scene_spawn.h"
#include "vulkan/render_target_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace drelvane {
namespace {

using core::base::Rect;
using core::base::UiManager;
using core::engine::Engine;

constexpr Rect kViewport = {0.0f, 0.0f, 1280.0f, 720.0f};
constexpr Rect kNone = {};

// A picker scene whose UI holds a title bar 64 px high and tiles whose places the test sets.
class PreviewsTest : public testing::Test {
  protected:
    void SetUp() override {
        // Readiness is kept per scene id for the process, and every engine counts ids anew.
        core::vulkan::clear_ready_previews();
        auto registry = engine_.scenes->write();
        picker_.picker_scene = picker_.current_scene =
            register_scene_with_camera(*registry, app_scene_camera());
        auto scene = registry->find(picker_.picker_scene)->write();
        scene->viewport_rect = kViewport.to_array();
        UiManager& ui = core::base::ui_manager(*scene);
        title_ = ui.spawn_node(std::nullopt);
        set(ui, title_, {0, 0, 1280, 64});
        // Tiles follow the order of kinds_, so place(i) moves the tile whose slot is
        // previews_[kinds_[i]].
        for (std::size_t i = 0; i < kinds_.size(); ++i) {
            PickerTile tile;
            tile.kind = kinds_[i];
            tile.preview = ui.spawn_node(std::nullopt);
            tile.badge = ui.spawn_node(std::nullopt);
            set(ui, tile.badge, kNone);
            picker_.tiles.push_back(tile);
        }
        // update_tile_previews is not handed the title bar, as collect() hands it over, so it is
        // registered here.
        register_preview_anchor_nodes(picker_.picker_scene, {title_, 999999});
    }
    void TearDown() override {
        // Targets outlive the engine, and any left here would be counted by target_count() in the
        // next test.
        for (const std::uint64_t id : core::vulkan::render_target_ids()) {
            core::vulkan::remove_preview_id(id);
        }
    }

    // The clip starts out as the full rectangle: cutting it at the title bar is left to the code
    // under test.
    static void set(UiManager& ui, std::uint64_t id, Rect visual, bool visible = true) {
        core::base::UiNode& node = ui.nodes.at(id);
        node.visual_rect = visual;
        node.clip_rect = visual;
        node.visible = visible;
        node.has_area = visual.width > 0.1f && visual.height > 0.1f;
    }
    // Places tile i's preview; a visual rectangle off the screen gets an empty clip.
    void place(std::size_t i, Rect visual, bool visible = true) {
        auto registry = engine_.scenes->read();
        auto scene = registry->find(picker_.picker_scene)->write();
        UiManager& ui = core::base::ui_manager(*scene);
        set(ui, picker_.tiles[i].preview, visual, visible);
        // Only the top and bottom edges are looked at, as the tests never move a tile off
        // sideways. A tile that just touches an edge from outside counts as off the screen.
        if (visual.y >= kViewport.height || visual.y + visual.height <= 0.0f) {
            ui.nodes.at(picker_.tiles[i].preview).clip_rect = {};
            ui.nodes.at(picker_.tiles[i].preview).has_area = false;
        }
    }
    std::vector<PreviewRequest> collect(bool active = true) {
        auto registry = engine_.scenes->read();
        auto scene = registry->find(picker_.picker_scene)->read();
        return collect_preview_requests(core::base::find_ui_manager(*scene), kViewport,
                                        {title_, std::nullopt}, picker_.tiles, picker_.picker_scene,
                                        active);
    }
    std::size_t scene_count() { return engine_.scenes->read()->scenes.size(); }
    bool has_target(std::uint64_t id) {
        const auto ids = core::vulkan::render_target_ids();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
    std::size_t target_count() { return core::vulkan::render_target_ids().size(); }

    Engine engine_ = Engine::new_service({});
    PickerState picker_;
    std::uint64_t title_ = 0;
    std::vector<SceneKind> kinds_ = {SceneKind::Fire, SceneKind::Love, SceneKind::Warp,
                                     SceneKind::Lava, SceneKind::Tiles};
    LivePreviews previews_;
};

TEST_F(PreviewsTest, RequestsFollowWhereEachTileLies) {
    struct Case {
        const char* what;
        Rect visual;
        bool visible;
        bool wanted;
        std::array<float, 4> clip;
    };
    // Tiles up to half a screen, 360 px, beyond an edge are wanted with an empty clip: 1080 is 720
    // + 360, and -400 + 160 ends 240 px above the top. 1260 is 540 px past the bottom and too far.
    // Under the title bar the clip runs from 64 to the tile's end at 180, 116 px. The tile not
    // laid out is near enough at 900, so its width of 0.5 rules it out; has_area is false for the
    // wanted tiles off screen as well.
    const Case cases[] = {
        {"on screen", {16, 100, 300, 160}, true, true, {16, 100, 300, 160}},
        {"under the title bar", {16, 20, 300, 160}, true, true, {16, 64, 300, 116}},
        {"half a screen below", {16, 1080, 300, 160}, true, true, {}},
        {"half a screen above", {16, -400, 300, 160}, true, true, {}},
        {"a screen below", {16, 1260, 300, 160}, true, false, {}},
        {"hidden", {16, 100, 300, 160}, false, false, {}},
        {"not laid out", {16, 900, 0.5f, 160}, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        place(0, c.visual, c.visible);
        const PreviewRequest r = collect()[0];
        EXPECT_EQ(r.kind, SceneKind::Fire);
        EXPECT_EQ(r.wanted, c.wanted);
        EXPECT_EQ(r.anchor.has_value(), c.wanted);
        if (c.wanted) {
            EXPECT_EQ(r.rect, c.visual.to_array());
            EXPECT_EQ(r.clip, c.clip);
            // The anchor carries node ids beside the rectangles: the title bar that cuts the
            // preview, the badge kept out of it and the tile's own node.
            EXPECT_EQ(r.anchor->clip_below, title_);
            EXPECT_EQ(r.anchor->exclude[0], picker_.tiles[0].badge);
            EXPECT_EQ(r.anchor->node_id, picker_.tiles[0].preview);
            EXPECT_EQ(r.anchor->scene_id, picker_.picker_scene);
        }
    }
    place(0, {16, 100, 300, 160});
    EXPECT_FALSE(collect(false)[0].wanted) << "nothing is wanted while inactive";
}

TEST_F(PreviewsTest, VisibleRequestsGoFirstAndTheRestKeepTheirOrder) {
    std::vector<PreviewRequest> requests(5);
    const bool wanted[] = {false, true, true, true, false};
    // Only Warp, with a clip 300 wide, counts as visible and moves up; 0.5 is too narrow. Love is
    // wanted but stays behind Fire, which is not, since being wanted alone does not change the
    // order.
    const float clip_width[] = {0, 0, 300, 0.5f, 0};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        requests[i].kind = kinds_[i];
        requests[i].wanted = wanted[i];
        requests[i].clip[2] = clip_width[i];
    }
    order_preview_requests(requests);
    std::vector<SceneKind> order;
    for (const PreviewRequest& r : requests) {
        order.push_back(r.kind);
    }
    EXPECT_EQ(order, (std::vector{SceneKind::Warp, SceneKind::Fire, SceneKind::Love,
                                  SceneKind::Lava, SceneKind::Tiles}));
}

TEST_F(PreviewsTest, TwoScenesPerCallVisibleFirstThenOnePrefetchAtATime) {
    place(0, {16, 1000, 300, 160});  // near, hidden
    place(1, {16, 100, 300, 160});
    place(2, {16, 300, 300, 160});
    place(3, {16, 500, 300, 160});
    place(4, {16, 3000, 300, 160});  // far away
    EXPECT_FALSE(update_tile_previews(engine_, picker_, previews_, false))
        << "nothing before start-up is done";
    EXPECT_EQ(scene_count(), 1u);

    // True means something changed, be it a scene built or a target gained or lost. Love and Warp
    // use up this call's two scenes, while Fire, first in tile order, waits because it is off
    // screen.
    EXPECT_TRUE(update_tile_previews(engine_, picker_, previews_, true));
    EXPECT_TRUE(previews_[SceneKind::Love].kind);
    EXPECT_TRUE(previews_[SceneKind::Warp].kind);
    EXPECT_FALSE(previews_[SceneKind::Fire].kind);
    EXPECT_FALSE(previews_[SceneKind::Lava].kind);
    EXPECT_TRUE(update_tile_previews(engine_, picker_, previews_, true));
    EXPECT_TRUE(previews_[SceneKind::Lava].kind) << "the last visible one first";
    EXPECT_TRUE(previews_[SceneKind::Fire].kind);
    EXPECT_EQ(scene_count(), 5u);
    // Four scenes stand but none is ready. Tiles is too far away to be wanted, so it can only come
    // as a prefetch.
    EXPECT_FALSE(update_tile_previews(engine_, picker_, previews_, true));
    EXPECT_FALSE(previews_[SceneKind::Tiles].kind) << "no prefetch before all are ready";

    for (const SceneKind k : {SceneKind::Fire, SceneKind::Love, SceneKind::Warp, SceneKind::Lava}) {
        core::vulkan::mark_preview_ready(previews_[k].scene);
    }
    EXPECT_TRUE(update_tile_previews(engine_, picker_, previews_, true));
    const std::uint64_t prefetched = previews_[SceneKind::Tiles].scene;
    ASSERT_TRUE(previews_[SceneKind::Tiles].kind);
    ASSERT_TRUE(has_target(prefetched));
    // The newest target is the prefetched one. With no clip and no anchor it has no place on
    // screen; it is there so that the scene can draw and become ready.
    EXPECT_EQ(core::vulkan::snapshot_render_targets().back().clip, (std::array<float, 4>{}));
    EXPECT_FALSE(core::vulkan::snapshot_render_targets().back().anchor);

    core::vulkan::mark_preview_ready(prefetched);
    EXPECT_TRUE(update_tile_previews(engine_, picker_, previews_, true));
    EXPECT_FALSE(has_target(prefetched)) << "ready and far away: the target goes";
    EXPECT_EQ(scene_count(), 6u) << "the scene stays for when it comes back";
    EXPECT_FALSE(update_tile_previews(engine_, picker_, previews_, true));

    // Out of view, the target goes and the scene stays; back in view, the same scene shows.
    const std::uint64_t love = previews_[SceneKind::Love].scene;
    place(1, {16, 4000, 300, 160});
    EXPECT_TRUE(update_tile_previews(engine_, picker_, previews_, true));
    EXPECT_FALSE(has_target(love));
    place(1, {16, 120, 300, 160});
    EXPECT_TRUE(update_tile_previews(engine_, picker_, previews_, true));
    EXPECT_TRUE(has_target(love));
    EXPECT_EQ(previews_[SceneKind::Love].scene, love);

    picker_.settings_open = true;
    update_tile_previews(engine_, picker_, previews_, true);
    EXPECT_EQ(target_count(), 0u) << "the settings page hides every tile";
}

// The grid is drawn as a user should first see it only once every preview on screen has drawn
// its scene; those off screen or near it do not count.
TEST_F(PreviewsTest, PreviewsCountAsDrawnOnceEveryOneOnScreenIsReady) {
    const auto drawn = [&](bool startup_done = true) {
        return drawn_tile_previews(engine_, picker_, previews_, startup_done);
    };
    for (std::size_t i = 0; i < kinds_.size(); ++i) {
        place(i, {16, 4000, 300, 160});
    }
    // No tile on screen gives an empty optional and not a count of 0, so an empty view does not
    // pass as drawn.
    EXPECT_EQ(drawn(), std::nullopt) << "no tile on screen";
    place(0, {16, 1000, 300, 160});  // near, hidden
    place(1, {16, 100, 300, 160});
    place(2, {16, 20, 300, 160});  // partly under the title bar
    EXPECT_EQ(drawn(), std::nullopt) << "no preview scenes yet";
    // Two calls, since three tiles are wanted and a call builds two scenes: Love and Warp first,
    // then Fire. Fire has to exist and stay unready to the end, or the count of 2 below would not
    // show that off-screen previews are left out.
    update_tile_previews(engine_, picker_, previews_, true);
    update_tile_previews(engine_, picker_, previews_, true);
    ASSERT_TRUE(previews_[SceneKind::Fire].kind);
    EXPECT_EQ(drawn(), std::nullopt);
    core::vulkan::mark_preview_ready(previews_[SceneKind::Love].scene);
    EXPECT_EQ(drawn(), std::nullopt) << "one on screen still to draw";
    core::vulkan::mark_preview_ready(previews_[SceneKind::Warp].scene);
    EXPECT_EQ(drawn(), 2u) << "the hidden one does not count";
    EXPECT_EQ(drawn(false), std::nullopt) << "under the start-up cover";
    picker_.settings_open = true;
    EXPECT_EQ(drawn(), std::nullopt) << "under the settings page";
}

TEST_F(PreviewsTest, APreviewSceneFollowsItsRectangleAndGoesWithItsSlot) {
    PreviewSlot slot;
    PreviewRequest request;
    request.kind = SceneKind::Love;
    request.wanted = true;
    // The fractions show the rounding: the fixed viewport becomes 300 by 161. The position 10, 20
    // does not reach it, as the preview scene draws from its own origin.
    request.rect = {10, 20, 300.4f, 160.6f};
    request.clip = request.rect;
    EXPECT_TRUE(create_tile_preview(engine_, slot, SceneKind::Love, request));
    ASSERT_EQ(slot.kind, SceneKind::Love);
    EXPECT_TRUE(core::vulkan::is_preview_id(slot.scene));
    // Takes its handles anew and lets them go on return, before the next call changes the scenes.
    // Its two checks hold that a preview takes no interaction and that its UI is off.
    const auto viewport = [&] {
        auto registry = engine_.scenes->read();
        auto scene = registry->find(slot.scene)->read();
        EXPECT_FALSE(scene->interaction_enabled);
        EXPECT_FALSE(core::base::find_ui_manager(*scene)->enabled);
        return scene->fixed_viewport;
    };
    EXPECT_EQ(viewport(), (std::array<float, 4>{0, 0, 300, 161}));
    EXPECT_FALSE(create_tile_preview(engine_, slot, SceneKind::Love, request)) << "as it was";

    request.rect = {10, 20, 400, 200};
    // False although the viewport changes: the result tells whether a scene was created, and a new
    // size keeps the old scene.
    EXPECT_FALSE(create_tile_preview(engine_, slot, SceneKind::Love, request));
    EXPECT_EQ(viewport(), (std::array<float, 4>{0, 0, 400, 200}));

    // Another kind in the same slot replaces the scene.
    const std::uint64_t love = slot.scene;
    EXPECT_TRUE(create_tile_preview(engine_, slot, SceneKind::Fire, request));
    EXPECT_EQ(slot.kind, SceneKind::Fire);
    EXPECT_FALSE(core::vulkan::is_preview_id(love));
    EXPECT_FALSE(has_target(love));
    // The picker and the Fire scene; a swap that only added would leave three.
    EXPECT_EQ(scene_count(), 2u);

    const std::uint64_t fire = slot.scene;
    EXPECT_TRUE(release_tile_preview(engine_, slot));
    EXPECT_FALSE(slot.kind);
    EXPECT_FALSE(core::vulkan::is_preview_id(fire));
    EXPECT_EQ(scene_count(), 1u);
    EXPECT_EQ(target_count(), 0u);
    EXPECT_FALSE(release_tile_preview(engine_, slot));
}

TEST_F(PreviewsTest, TheSettingsPreviewShowsTheAppliedSceneOnlyWhileThePageIsOpen) {
    std::uint64_t box = 0;
    {
        // The block ends these handles before update_settings_preview works on the same engine.
        auto registry = engine_.scenes->read();
        auto scene = registry->find(picker_.picker_scene)->write();
        UiManager& ui = core::base::ui_manager(*scene);
        box = ui.spawn_node(std::nullopt);
        set(ui, box, {800, 40, 400, 220});
    }
    // The first node is where the preview goes, the second the one that cuts it.
    register_settings_preview_nodes(picker_.picker_scene, {box, title_});
    PreviewSlot slot;
    EXPECT_FALSE(update_settings_preview(engine_, picker_, slot));
    picker_.settings_open = true;
    EXPECT_TRUE(update_settings_preview(engine_, picker_, slot));
    ASSERT_TRUE(slot.kind);
    // The box spans 40 to 260 and the title bar ends at 64, which leaves 260 - 64 = 196 px.
    const auto spec = core::vulkan::snapshot_render_targets().at(0);
    EXPECT_EQ(spec.clip, (std::array<float, 4>{800, 64, 400, 196})) << "cut at the title bar";
    ASSERT_TRUE(spec.anchor);
    EXPECT_EQ(spec.anchor->node_id, box);
    picker_.settings_open = false;
    // Closing removes the scene too, not just its target as for a tile scrolled out of view.
    EXPECT_TRUE(update_settings_preview(engine_, picker_, slot));
    EXPECT_FALSE(slot.kind);
    EXPECT_EQ(scene_count(), 1u);
}

}  // namespace
}  // namespace drelvane
