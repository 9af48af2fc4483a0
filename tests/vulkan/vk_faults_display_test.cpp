// Every VkResult call that context creation (instance, surface queries and device included),
// one frame, one offscreen render and one frame capture make is failed in turn: each ends in the
// error handed back (or a context that still works where the failure is tolerated), no instance
// or device is left and the validation layer reports nothing.

#include <gtest/gtest.h>

#include "engine/offscreen_description.h"
#include "support/context_fixture.h"
#include "support/offscreen_test_scene.h"
#include "support/vk_fault_injection.h"
#include "util/vk_result_names.h"
#include "vulkan/vulkan_context.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace core::vulkan {
namespace {

using korvel_test::VkCallPoint;
using korvel_test::VkFaults;

constexpr ViewRect kViewport{0, 0, 640, 480};
constexpr ViewRect kNoInsets{0, 0, 0, 0};

// The error a driver would give that call: memory for allocations, a lost device for the
// queue and device creation, a lost surface for the swapchain and the surface queries, and host
// memory elsewhere (surface creation among them, which cannot lose what it has not made).
VkResult error_for(const std::string& function) {
    if (function == "vkAllocateMemory") {
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    if (function.starts_with("vkCreate") && function.find("Surface") != std::string::npos) {
        return VK_ERROR_OUT_OF_HOST_MEMORY;
    }
    if (function == "vkQueueSubmit" || function == "vkWaitForFences" ||
        function == "vkDeviceWaitIdle" || function == "vkQueueWaitIdle" ||
        function == "vkCreateDevice") {
        return VK_ERROR_DEVICE_LOST;
    }
    if (function == "vkAcquireNextImageKHR" || function == "vkQueuePresentKHR" ||
        function.find("Swapchain") != std::string::npos ||
        function.find("Surface") != std::string::npos) {
        return VK_ERROR_SURFACE_LOST_KHR;
    }
    return VK_ERROR_OUT_OF_HOST_MEMORY;
}

// The calls made before the device exists or for the surface: what a context without a window
// (the headless surface) adds to the window walk.
bool outside_the_device(const VkCallPoint& point) {
    return point.table != korvel_test::VkTable::device ||
           point.function.find("Swapchain") != std::string::npos;
}

class VkFaultsDisplay : public korvel_test::ContextFixture {
  protected:
    void TearDown() override {
        VkFaults::get().disarm();
        ContextFixture::TearDown();
    }

    std::unique_ptr<VulkanContext> create(bool headless = false) {
        RendererSettings settings = current_renderer_settings();
        settings.headless_surface = headless;
        auto created = VulkanContext::create(window(), kViewport, kViewport,
                                             VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR, settings,
                                             process_preview_registry(), VkFaults::hooks(hooks()));
        if (!created.ok()) {
            last_error_ = created.error().name();
            return nullptr;
        }
        std::unique_ptr<VulkanContext> context = std::move(created).value();
        watch(*context);
        ++watched_;
        return context;
    }

    // Tears the context down and checks that its device went with it.
    static void tear_down(std::unique_ptr<VulkanContext>& context) {
        std::weak_ptr<Device> device = context->device();
        context.reset();
        EXPECT_TRUE(device.expired()) << "a GPU object outlived the context";
    }

    static void report(const VkCallPoint& point, VkResult error, const std::string& outcome) {
        std::printf("%s call %llu -> %s: %s\n", point.function.c_str(),
                    static_cast<unsigned long long>(point.nth),
                    std::string(util::vk_result_name(error)).c_str(), outcome.c_str());
    }

    // Runs `step` on a fresh context (after `prepare`) once to learn its calls, then once per
    // call with that call failed. `step` returns its outcome's text, empty when it succeeded.
    template <class Prepare, class Step>
    void walk(Prepare prepare, Step step) {
        std::vector<VkCallPoint> points;
        {
            auto context = create();
            ASSERT_NE(context, nullptr) << last_error_;
            prepare(*context);
            VkFaults::get().restart_counts();
            ASSERT_EQ(step(*context), "");
            points = VkFaults::get().calls();
            tear_down(context);
        }
        ASSERT_FALSE(points.empty());
        for (const VkCallPoint& point : points) {
            SCOPED_TRACE(point.function + " call " + std::to_string(point.nth));
            auto context = create();
            ASSERT_NE(context, nullptr) << last_error_;
            prepare(*context);
            const VkResult error = error_for(point.function);
            VkFaults::get().restart_counts();
            VkFaults::get().arm(point, error);
            const std::string outcome = step(*context);
            EXPECT_TRUE(VkFaults::get().fired()) << "the step made other calls than before";
            VkFaults::get().disarm();
            report(point, error, outcome.empty() ? "tolerated" : outcome);
            tear_down(context);
        }
        std::printf("%zu injection points walked\n", points.size());
    }

    // Fails every call of context creation that `chosen` picks, one per context: each ends in
    // its error, or in a context with its core where the failure is tolerated, and leaves no
    // instance or device behind.
    template <class Chosen>
    void walk_creation(bool headless, Chosen chosen) {
        std::vector<VkCallPoint> points;
        {
            auto context = create(headless);
            if (headless && context == nullptr && last_error_ == "ERROR_EXTENSION_NOT_PRESENT") {
                GTEST_SKIP() << "the driver offers no VK_EXT_headless_surface";
            }
            ASSERT_NE(context, nullptr) << last_error_;
            for (const VkCallPoint& point : VkFaults::get().calls()) {
                if (chosen(point)) {
                    points.push_back(point);
                }
            }
            tear_down(context);
        }
        ASSERT_FALSE(points.empty());
        // The fixture's validation watch keeps each created context's instance until TearDown.
        const std::int64_t instances = VkFaults::get().live_instances() - watched_;
        const std::int64_t devices = VkFaults::get().live_devices();
        for (const VkCallPoint& point : points) {
            SCOPED_TRACE(point.function + " call " + std::to_string(point.nth));
            const VkResult error = error_for(point.function);
            VkFaults::get().arm(point, error);
            auto context = create(headless);
            EXPECT_TRUE(VkFaults::get().fired());
            VkFaults::get().disarm();
            outcomes_[point.function + " " + std::to_string(point.nth)] =
                context != nullptr ? "tolerated" : last_error_;
            if (context != nullptr) {
                // Optional parts (the GPU timer, a cache) may be left out; the core must be there.
                report(point, error, "tolerated");
                ASSERT_TRUE(context->swapchain().has_value());
                tear_down(context);
            } else {
                report(point, error, last_error_);
                EXPECT_FALSE(last_error_.empty());
            }
            EXPECT_EQ(VkFaults::get().live_instances(), instances + watched_)
                << "an instance was left";
            EXPECT_EQ(VkFaults::get().live_devices(), devices) << "a device was left";
        }
        std::printf("%zu injection points walked\n", points.size());
    }

    std::string last_error_;
    std::int64_t watched_ = 0;
    // What each walked creation call ended in, by "function nth".
    std::map<std::string, std::string> outcomes_;
};

TEST_F(VkFaultsDisplay, EveryFailedCallOfContextCreationReturnsItsError) {
    walk_creation(false, [](const VkCallPoint&) { return true; });
    // The window surface is made through the instance's table as well: its failure is walked
    // and handed back like the others.
    const std::string surface = "vkCreateXlibSurfaceKHR 1";
    ASSERT_TRUE(outcomes_.contains(surface)) << "the window surface was not walked";
    EXPECT_EQ(outcomes_.at(surface), "ERROR_OUT_OF_HOST_MEMORY");
}

// Without a window the surface is a headless one; the calls up to the device and the surface's
// are walked again for it (the device's own calls are the same as with a window).
TEST_F(VkFaultsDisplay, EveryFailedInstanceOrSurfaceCallOfAnOffscreenContextReturnsItsError) {
    walk_creation(true, outside_the_device);
}

// A failed frame hands its error to the caller (whose render thread then ends the engine); the
// context still tears down cleanly.
TEST_F(VkFaultsDisplay, EveryFailedCallOfAFrameIsReportedAndTearsDownCleanly) {
    walk([](VulkanContext&) {},
         [](VulkanContext& context) -> std::string {
             auto drawn = context.draw_frame({}, kViewport, kViewport, kNoInsets);
             if (!drawn.ok()) {
                 EXPECT_NE(drawn.error().vk_code(), VK_SUCCESS);
                 return drawn.error().name();
             }
             return "";
         });
}

// An out-of-date swapchain at acquire or present is the one frame failure with a remedy: the
// frame reports it, the swapchain is rebuilt and the next frame draws.
TEST_F(VkFaultsDisplay, AnOutOfDateSwapchainIsRebuiltAndTheNextFrameDraws) {
    for (const char* function : {"vkAcquireNextImageKHR", "vkQueuePresentKHR"}) {
        SCOPED_TRACE(function);
        auto context = create();
        ASSERT_NE(context, nullptr) << last_error_;
        VkFaults::get().restart_counts();
        const VkCallPoint point{function, 1, korvel_test::VkTable::device};
        VkFaults::get().arm(point, VK_ERROR_OUT_OF_DATE_KHR);
        auto drawn = context->draw_frame({}, kViewport, kViewport, kNoInsets);
        EXPECT_TRUE(VkFaults::get().fired());
        VkFaults::get().disarm();
        ASSERT_FALSE(drawn.ok());
        EXPECT_EQ(drawn.error().vk_code(), VK_ERROR_OUT_OF_DATE_KHR);
        EXPECT_TRUE(context->frame_loop().swapchain_rebuild_requested);
        auto rebuilt = context->recreate_swapchain(kViewport, kViewport,
                                                   VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR);
        ASSERT_TRUE(rebuilt.ok()) << rebuilt.error().name();
        auto next = context->draw_frame({}, kViewport, kViewport, kNoInsets);
        ASSERT_TRUE(next.ok()) << next.error().name();
        report(point, VK_ERROR_OUT_OF_DATE_KHR, "rebuilt, next frame drawn");
        ASSERT_TRUE(context->wait_idle().ok());
        tear_down(context);
    }
}

// The scene's pipeline and mesh are made inside the render, so their calls are walked too.
TEST_F(VkFaultsDisplay, EveryFailedCallOfAnOffscreenRenderIsReported) {
    engine::Scene scene = korvel_test::quad_scene();
    korvel_test::add_quad(scene, korvel_test::TintBlock{{1.0f, 0.0f, 0.0f, 1.0f}, {}});
    const OffscreenSceneDesc desc = engine::offscreen_description(scene);
    walk([](VulkanContext&) {},
         [&](VulkanContext& context) -> std::string {
             auto rendered = context.render_offscreen(desc, {0, 0, 16, 16}, std::nullopt);
             return rendered.ok() ? "" : rendered.error().name();
         });
}

TEST_F(VkFaultsDisplay, EveryFailedCallOfAFrameCaptureIsReported) {
    const auto draw = [](VulkanContext& context) {
        ASSERT_TRUE(context.draw_frame({}, kViewport, kViewport, kNoInsets).ok());
    };
    walk(draw, [](VulkanContext& context) -> std::string {
        auto captured = context.capture_frame();
        if (!captured.ok()) {
            return captured.error().name();
        }
        if (!captured.value().has_value()) {
            return "no capture";
        }
        auto waited = context.wait_capture_slots();
        return waited.ok() ? "" : waited.error().name();
    });
}

}  // namespace
}  // namespace core::vulkan
