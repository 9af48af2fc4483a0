/*
 * Checks the instance extension names for headless and window surfaces, and the errors
 * create_surface returns for missing handles or a missing extension.
 */
#include "support/vulkan_fixture.h"

#include "vulkan/surface.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A handle source made of plain integers. Zero counts as a missing handle, and both start that
// way.
struct Handles : core::platform::WindowHandleSource {
    core::platform::NativeHandle window = 0;
    core::platform::NativeHandle display = 0;
    core::platform::NativeHandle window_handle() const override { return window; }
    core::platform::NativeHandle display_handle() const override { return display; }
    std::string debug_text() const override { return "test handles"; }
    double scale_factor() const override { return 1.0; }
};

class SurfaceGpuTest : public korvel_test::VulkanFixture {};

TEST_F(SurfaceGpuTest, ExtensionNamesOfBothKinds) {
    auto headless = core::vulkan::headless_instance_extensions();
    EXPECT_STREQ(headless[0], "VK_KHR_surface");
    EXPECT_STREQ(headless[1], "VK_EXT_headless_surface");
    auto window = core::vulkan::window_instance_extensions();
    EXPECT_STREQ(window[0], "VK_KHR_surface");
    EXPECT_STREQ(window[1], "VK_KHR_xlib_surface");
}

TEST_F(SurfaceGpuTest, MissingHandlesAreErrors) {
    Handles source;
    auto surface = core::vulkan::create_surface(instance(), source, false);
    ASSERT_FALSE(surface.ok());
    EXPECT_EQ(surface.error().message(), "The window-handle source has no display handle");
    // With both handles zero the display was reported first. The value 1 is no real display; it
    // only gets past that check to the window check, which must fail before the handle is put to
    // use.
    source.display = 1;
    surface = core::vulkan::create_surface(instance(), source, false);
    ASSERT_FALSE(surface.ok());
    EXPECT_EQ(surface.error().message(), "The window-handle source has no window handle");
}

TEST_F(SurfaceGpuTest, HeadlessWithoutItsExtensionIsAnError) {
    Handles source;
    // Both handles are zero here too, yet the error is about the extension, so the headless path
    // does not ask for handles first.
    auto surface = core::vulkan::create_surface(instance(), source, true);
    ASSERT_FALSE(surface.ok());
    EXPECT_EQ(surface.error(), core::util::Error::vk(VK_ERROR_EXTENSION_NOT_PRESENT));
}

}  // namespace
