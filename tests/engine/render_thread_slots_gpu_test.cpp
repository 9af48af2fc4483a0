// The process-wide font-atlas slot is emptied before the render thread's device can go, on
// Init and at the end of the thread.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "engine/render_message_handler.h"
#include "engine/render_thread.h"
#include "support/render_test_hub.h"
#include "support/vulkan_fixture.h"
#include "vulkan/font_atlas_texture.h"
#include "vulkan/texture.h"
#include "vulkan/vulkan_context.h"

namespace core::engine {
namespace {

class RenderThreadSlotsTest : public korvel_test::VulkanFixture {
  protected:
    // Fills the slot with a texture of the fixture's device; returns a watch on it.
    std::weak_ptr<vulkan::Texture> fill_slot() {
        auto texture = vulkan::create_default_texture(device(), command_pool(), queue());
        EXPECT_TRUE(texture.ok());
        auto shared_texture = std::make_shared<vulkan::Texture>(std::move(texture).value());
        vulkan::store_font_atlas_texture(shared_texture);
        return shared_texture;
    }
    void TearDown() override {
        vulkan::store_font_atlas_texture(nullptr);
        VulkanFixture::TearDown();
    }

    korvel_test::RenderTestHub hubs;
    SharedEngineState shared = make_engine_shared();
};

TEST_F(RenderThreadSlotsTest, InitEmptiesTheFontAtlasSlot) {
    const std::weak_ptr<vulkan::Texture> watch = fill_slot();
    ContextSlot context;
    EXPECT_TRUE(handle_render_message(msg::Init{}, *hubs.hub, context, *shared));
    EXPECT_EQ(vulkan::font_atlas_texture(), nullptr);
    EXPECT_TRUE(watch.expired());
}

TEST_F(RenderThreadSlotsTest, EndOfTheThreadEmptiesTheFontAtlasSlot) {
    const std::weak_ptr<vulkan::Texture> watch = fill_slot();
    hubs.hub->send(MessageTarget::Render, msg::Shutdown{});
    render_thread_main(hubs.render, hubs.hub, shared,
                       std::make_shared<std::atomic<std::size_t>>(0));
    EXPECT_EQ(vulkan::font_atlas_texture(), nullptr);
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace core::engine
