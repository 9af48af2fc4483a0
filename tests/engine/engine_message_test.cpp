/*
 * Checks the engine's message type: its kind numbering and names, typed access, and above all
 * clone(). Each clone test builds a message, copies it and compares addresses as well as values,
 * because equal contents alone cannot tell a deep copy from a shared one. Owned data such as
 * uniforms, boxed messages and scenes must be duplicated, while vertex bytes and captured frames
 * stay shared through their reference counts.
 */
#include "engine/engine_message.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/camera_orthographic.h"
#include "engine/scene.h"

namespace core::engine {
namespace {

// The bytes are const behind a shared pointer, so messages can share them without one changing
// another's data.
util::SharedBytes bytes(std::vector<std::uint8_t> values) {
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(values));
}

TEST(EngineMessage, NamesFollowTheFixedNumbering) {
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < kMessageKindCount; ++i) {
        ASSERT_FALSE(message_name(i).empty()) << i;
        // insert() reports false for a name already in the set, so two kinds with the same name
        // fail here. One index past the end gives an empty name instead of an error.
        EXPECT_TRUE(seen.insert(message_name(i)).second) << message_name(i);
    }
    EXPECT_EQ(message_name(kMessageKindCount), "");

    struct Case {
        EngineMessage message;
        std::size_t index;
        std::string_view name;
    };
    // Pins a few numbers across the range, so a kind renumbered by an insertion or a reorder fails
    // here.
    const std::vector<Case> cases = {
        {msg::Init{}, 0, "Init"},         {msg::Pointer{0.5f, 0.25f, 1.0f, 0}, 7, "Pointer"},
        {msg::Batch{}, 17, "Batch"},      {msg::SceneShadow{}, 20, "SceneShadow"},
        {msg::UiClick{3}, 44, "UiClick"}, {msg::CaptureFrame{}, 56, "CaptureFrame"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.message.index(), c.index);
        EXPECT_EQ(c.message.name(), c.name);
    }
}

TEST(EngineMessage, KindsConvertAndReadBack) {
    const EngineMessage message = msg::Resize{1280.0f, 720.0f, 1280.0f / 720.0f, 2.0f, 1.0f};
    ASSERT_TRUE(message.is<msg::Resize>());
    EXPECT_FALSE(message.is<msg::Shutdown>());
    // Asking for the wrong kind gives null, which is why later tests assert on the pointer before
    // they read through it.
    EXPECT_EQ(message.get_if<msg::Shutdown>(), nullptr);
    const auto* resize = message.get_if<msg::Resize>();
    ASSERT_NE(resize, nullptr);
    EXPECT_EQ(resize->width, 1280.0f);
    EXPECT_EQ(resize->scale_factor, 2.0f);
    EXPECT_EQ(resize->rotation, 1.0f);
    EXPECT_FALSE(message.delivered_to_workers);
}

TEST(EngineMessage, CloneCopiesOwnedDataAndSharesReferences) {
    const auto vertices = bytes({1, 2, 3});
    msg::CreateRenderObject create;
    create.desc.pipeline = "mesh";
    create.desc.uniforms = std::vector<std::uint8_t>(64, 7);
    create.desc.vertices = vertices;

    EngineMessage original = msg::Batch{{
        msg::UpdateUniforms{{9, 8, 7}, 42},
        msg::UpdateVertices{vertices, 42, 1},
        std::move(create),
    }};
    // Set away from its default of false, so that a clone which forgot the flag would be noticed.
    original.delivered_to_workers = true;

    const EngineMessage copy = original.clone();
    EXPECT_TRUE(copy.delivered_to_workers);
    const auto& a = original.get_if<msg::Batch>()->messages;
    const auto& b = copy.get_if<msg::Batch>()->messages;
    ASSERT_EQ(b.size(), 3u);

    const auto& uniforms_a = a[0].get_if<msg::UpdateUniforms>()->bytes;
    const auto& uniforms_b = b[0].get_if<msg::UpdateUniforms>()->bytes;
    EXPECT_EQ(uniforms_a, uniforms_b);
    // Same contents at a different address: the uniforms were really copied. The vertices below
    // are compared as pointers and must be the same object.
    EXPECT_NE(uniforms_a.data(), uniforms_b.data());

    EXPECT_EQ(b[1].get_if<msg::UpdateVertices>()->vertices, vertices);

    const auto& desc_a = a[2].get_if<msg::CreateRenderObject>()->desc;
    const auto& desc_b = b[2].get_if<msg::CreateRenderObject>()->desc;
    EXPECT_EQ(desc_b.pipeline, "mesh");
    EXPECT_NE(desc_a.uniforms->data(), desc_b.uniforms->data());
    EXPECT_EQ(desc_b.vertices, vertices);
    // create no longer counts, because its pointer was moved into the batch. A clone that copied
    // the vertex bytes would leave the count at 3.
    EXPECT_EQ(vertices.use_count(), 5);  // ours, two in the original, two in the copy
}

TEST(EngineMessage, CloneOfUiDragCopiesTheBoxedMessage) {
    const auto event_bytes = bytes({5});
    const EngineMessage inner = msg::UiDrag{
        BoxedMessage(msg::UploadObjectParams{event_bytes, 3}),
        11,
    };
    // Three levels: node 12 boxes node 11, which boxes the upload message. Both boxes must have
    // new addresses in the copy, while the bytes at the bottom are still the shared ones.
    const EngineMessage original = msg::UiDrag{BoxedMessage(inner), 12};

    const EngineMessage copy = original.clone();
    const auto& outer_a = *original.get_if<msg::UiDrag>();
    const auto& outer_b = *copy.get_if<msg::UiDrag>();
    EXPECT_EQ(outer_b.node_id, 12u);
    ASSERT_TRUE(outer_b.event);
    EXPECT_NE(outer_a.event.get(), outer_b.event.get());

    // Boxes nest: the copy reaches all the way down.
    const auto* inner_a = outer_a.event->get_if<msg::UiDrag>();
    const auto* inner_b = outer_b.event->get_if<msg::UiDrag>();
    ASSERT_NE(inner_b, nullptr);
    EXPECT_EQ(inner_b->node_id, 11u);
    EXPECT_NE(inner_a->event.get(), inner_b->event.get());
    const auto* params = inner_b->event->get_if<msg::UploadObjectParams>();
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->word_offset, 3u);
    EXPECT_EQ(params->params, event_bytes);
}

TEST(EngineMessage, EmptyBoxCopiesAsEmpty) {
    const EngineMessage original = msg::UiDrag{};
    // Cloning must test the box before copying what it holds, as there is no message behind it
    // here.
    const EngineMessage copy = original.clone();
    EXPECT_FALSE(copy.get_if<msg::UiDrag>()->event);
}

TEST(EngineMessage, CloneOfCaptureSceneHoldsAnIndependentScene) {
    Scene scene(7, CameraOrthographic(0, 0, 100, 50, -1, 1, 0, false));
    scene.next_entity_id = 3;
    msg::CaptureScene capture;
    // The snapshot is taken after next_entity_id is set, so it carries the 3 that is checked at
    // the end.
    capture.scene = SceneSnapshot::copy_of(scene);
    capture.output_path = "shot.png";
    capture.rect = {0, 0, 100, 50};
    capture.save_rgb = true;
    const EngineMessage original = std::move(capture);

    EngineMessage copy = original.clone();
    auto& copied = *copy.get_if<msg::CaptureScene>();
    const auto& kept = *original.get_if<msg::CaptureScene>();
    ASSERT_TRUE(copied.scene);
    EXPECT_NE(copied.scene.get(), kept.scene.get());
    EXPECT_EQ(copied.scene->id, 7u);
    EXPECT_EQ(copied.output_path, "shot.png");
    EXPECT_TRUE(copied.save_rgb);

    // Writes through the copy and then reads the original, which must still hold 3. The camera
    // needs its own check because the scene holds it by pointer: a member-by-member copy of that
    // pointer would let this resize alter the original's projection too.
    copied.scene->next_entity_id = 99;
    copied.scene->camera->resize(0, 0, 10, 10);
    EXPECT_EQ(kept.scene->next_entity_id, 3u);
    EXPECT_NE(copied.scene->camera.get(), kept.scene->camera.get());
    EXPECT_NE(copied.scene->camera->projection_matrix(), kept.scene->camera->projection_matrix());
}

TEST(EngineMessage, CloneOfCaptureFrameSharesTheFrame) {
    // The frame type belongs to the renderer; an aliasing pointer stands in for one.
    const auto owner = std::make_shared<int>(0);
    // The pointer shares owner's count but points at the cast address. Nothing may dereference it,
    // since no real frame lives there; the test compares addresses and counts.
    const std::shared_ptr<const vulkan::CapturedFrame> frame(
        owner, reinterpret_cast<const vulkan::CapturedFrame*>(owner.get()));
    const EngineMessage original = msg::CaptureFrame{frame, 640, 480, true, false};

    const EngineMessage copy = original.clone();
    const auto& captured = *copy.get_if<msg::CaptureFrame>();
    EXPECT_EQ(captured.frame.get(), frame.get());
    EXPECT_EQ(owner.use_count(), 4);  // owner, frame, original, copy
    EXPECT_EQ(captured.width, 640u);
    EXPECT_TRUE(captured.bgra);
    EXPECT_FALSE(captured.srgb);
}

TEST(EngineMessage, BatchInsideBatchSurvivesACopy) {
    // The innermost batch is empty and must come back as an empty batch, not vanish: the nested
    // list still has 2 entries after the copy. Order is kept as well, which the checks by position
    // rely on.
    const EngineMessage original = msg::Batch{{
        msg::SetVisibility{1, false},
        msg::Batch{{msg::DestroyRenderObject{2}, msg::Batch{}}},
        msg::RemovePipeline{"gone"},
    }};
    const EngineMessage copy = original.clone();
    const auto& outer = copy.get_if<msg::Batch>()->messages;
    ASSERT_EQ(outer.size(), 3u);
    const auto* nested = outer[1].get_if<msg::Batch>();
    ASSERT_NE(nested, nullptr);
    ASSERT_EQ(nested->messages.size(), 2u);
    EXPECT_EQ(nested->messages[0].get_if<msg::DestroyRenderObject>()->object_id, 2u);
    EXPECT_TRUE(nested->messages[1].is<msg::Batch>());
    EXPECT_EQ(outer[2].get_if<msg::RemovePipeline>()->name, "gone");
}

}  // namespace
}  // namespace core::engine
