#pragma once

// A real context in the render-message handler's own slot, for *_display_test.cpp files.
#ifndef _WIN32

#include <gtest/gtest.h>

#include "base/font_atlas/font_atlas_scene.h"
#include "engine/engine_shared.h"
#include "engine/recreate_surface.h"
#include "engine/render_message_handler.h"
#include "support/context_fixture.h"
#include "support/render_test_hub.h"
#include "vulkan/font_atlas_texture.h"
#include "vulkan/vulkan_context.h"

#include <memory>
#include <utility>

namespace korvel_test {

// The context is made for the fixture's window and watched by its validation messenger;
// TearDown checks that no GPU object outlived it.
class RenderHandlerFixture : public korvel_test::ContextFixture {
  protected:
    void SetUp() override {
        ContextFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        auto created = core::vulkan::VulkanContext::create(
            window(), {0, 0, 640, 480}, {0, 0, 640, 480}, VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR,
            core::vulkan::current_renderer_settings(), core::vulkan::process_preview_registry(),
            hooks());
        ASSERT_TRUE(created.ok()) << created.error().name();
        context = std::move(created).value();
        watch(*context);
        core::engine::write_shared(*shared)->font_atlas_scene = core::base::shared_font_atlas_scene;
    }
    void TearDown() override {
        // An atlas rendered on Execute belongs to this context's device.
        core::vulkan::store_font_atlas_texture(nullptr);
        if (context) {
            std::weak_ptr<core::vulkan::Device> device = context->device();
            context.reset();
            EXPECT_TRUE(device.expired()) << "a GPU object outlived the context";
        }
        ContextFixture::TearDown();
    }

    bool handle(const core::engine::EngineMessage& message) {
        return core::engine::handle_render_message(message, *hubs.hub, context, *shared);
    }

    RenderTestHub hubs;
    core::engine::ContextSlot context;
    core::engine::SharedEngineState shared = core::engine::make_engine_shared();
};

}  // namespace korvel_test

#endif
