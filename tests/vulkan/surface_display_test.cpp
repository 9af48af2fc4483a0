/*
 * Creates a Vulkan surface for a real X11 window, then checks that queue family 0 can present to
 * it and that device creation picks that family. The window serves as the handle source and must
 * outlive the surface made from it.
 */
#include "support/vulkan_fixture.h"

#include "vulkan/gpu_device.h"
#include "vulkan/surface.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

namespace {

struct XlibWindow : core::platform::WindowHandleSource {
    Display* display = nullptr;
    Window window = 0;

    // If no display can be opened, display stays null and window 0; the test asserts on that, and
    // the destructor then has nothing to release.
    XlibWindow() {
        display = XOpenDisplay(nullptr);
        if (display != nullptr) {
            window =
                XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 48, 0, 0, 0);
            XMapWindow(display, window);
            // Waits until the server has handled the create and map requests, so the window exists
            // before Vulkan gets its id.
            XSync(display, False);
        }
    }
    ~XlibWindow() override {
        if (display != nullptr) {
            XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
    }

    core::platform::NativeHandle window_handle() const override { return window; }
    core::platform::NativeHandle display_handle() const override {
        return reinterpret_cast<core::platform::NativeHandle>(display);
    }
    std::string debug_text() const override { return "Xlib test window"; }
    double scale_factor() const override { return 1.0; }
};

class SurfaceDisplayTest : public korvel_test::VulkanFixture {
  protected:
    SurfaceDisplayTest() { extra_instance_extensions = {"VK_KHR_xlib_surface"}; }
};

TEST_F(SurfaceDisplayTest, XlibWindowSurfaceChoosesAPresentingFamily) {
    XlibWindow window;
    ASSERT_NE(window.display, nullptr) << "no X display";
    {
        // The inner scope destroys the device and then the surface while the window is still open,
        // and before the validation messages are counted.
        auto surface = core::vulkan::create_surface(instance(), window, false);
        ASSERT_TRUE(surface.ok()) << surface.error().name();
        EXPECT_NE(surface->handle(), VK_NULL_HANDLE);
        EXPECT_TRUE(surface->supports_present(gpu().physical_device, 0));

        auto presenting = core::vulkan::create_device(instance(), *surface);
        ASSERT_TRUE(presenting.ok()) << presenting.error().name();
        EXPECT_EQ(presenting->graphics.family_index, 0u);
    }
    EXPECT_EQ(validation_message_count(), 0);
}

}  // namespace
