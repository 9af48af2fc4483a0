// Every VkResult call that context creation, one frame, one offscreen render and one frame
// capture make is failed in turn: each ends in the error handed back (or a context that still
// works where the failure is tolerated), the device is destroyed and the validation layer
// reports nothing.

#include <gtest/gtest.h>

#include "engine/offscreen_description.h"
#include "support/context_fixture.h"
#include "support/offscreen_test_scene.h"
#include "support/vk_fault_injection.h"
#include "util/vk_result_names.h"
#include "vulkan/vulkan_context.h"

#include <cstdio>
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
// queue, a lost surface for the swapchain, and host memory elsewhere.
VkResult error_for(const std::string& function) {
    if (function == "vkAllocateMemory") {
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    if (function == "vkQueueSubmit" || function == "vkWaitForFences" ||
        function == "vkDeviceWaitIdle" || function == "vkQueueWaitIdle") {
        return VK_ERROR_DEVICE_LOST;
    }
    if (function == "vkAcquireNextImageKHR" || function == "vkQueuePresentKHR" ||
        function == "vkCreateSwapchainKHR") {
        return VK_ERROR_SURFACE_LOST_KHR;
    }
    return VK_ERROR_OUT_OF_HOST_MEMORY;
}

class VkFaultsDisplay : public korvel_test::ContextFixture {
  protected:
    void TearDown() override {
        VkFaults::get().disarm();
        ContextFixture::TearDown();
    }

    std::unique_ptr<VulkanContext> create() {
        InstanceHooks wrapped = hooks();
        wrapped.device_functions = VkFaults::install;
        auto created = VulkanContext::create(
            window(), kViewport, kViewport, VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR,
            current_renderer_settings(), process_preview_registry(), wrapped);
        if (!created.ok()) {
            last_error_ = created.error().name();
            return nullptr;
        }
        std::unique_ptr<VulkanContext> context = std::move(created).value();
        watch(*context);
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

    std::string last_error_;
};

TEST_F(VkFaultsDisplay, EveryFailedCallOfContextCreationReturnsItsError) {
    std::vector<VkCallPoint> points;
    {
        auto context = create();
        ASSERT_NE(context, nullptr) << last_error_;
        points = VkFaults::get().calls();
        tear_down(context);
    }
    ASSERT_FALSE(points.empty());
    for (const VkCallPoint& point : points) {
        SCOPED_TRACE(point.function + " call " + std::to_string(point.nth));
        const VkResult error = error_for(point.function);
        VkFaults::get().arm(point, error);
        const std::uint64_t destroyed = VkFaults::get().devices_destroyed();
        auto context = create();
        EXPECT_TRUE(VkFaults::get().fired());
        VkFaults::get().disarm();
        if (context != nullptr) {
            // Optional parts (the GPU timer, a cache) may be left out; the core must be there.
            report(point, error, "tolerated");
            ASSERT_TRUE(context->swapchain.has_value());
            tear_down(context);
        } else {
            report(point, error, last_error_);
            EXPECT_FALSE(last_error_.empty());
        }
        EXPECT_EQ(VkFaults::get().devices_destroyed(), destroyed + 1)
            << "the device was not destroyed";
    }
    std::printf("%zu injection points walked\n", points.size());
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
