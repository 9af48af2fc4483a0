#include <gtest/gtest.h>

#include "platform/environment.h"
#include "vulkan/msaa_samples.h"
#include "vulkan/target_log_capture.h"
#include "vulkan/vulkan_context.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace core::vulkan {
namespace {

// A plain X11 window, enough for a Vulkan surface.
class TestWindow final : public engine::WindowHandleSource {
  public:
    TestWindow(unsigned width, unsigned height) : display_(XOpenDisplay(nullptr)) {
        if (display_ != nullptr) {
            window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, width,
                                          height, 0, 0, 0);
            XMapWindow(display_, window_);
            XSync(display_, False);
        }
    }
    ~TestWindow() override {
        if (display_ != nullptr) {
            XDestroyWindow(display_, window_);
            XCloseDisplay(display_);
        }
    }
    bool ok() const { return display_ != nullptr; }

    engine::NativeHandle window_handle() const override { return window_; }
    engine::NativeHandle display_handle() const override {
        return reinterpret_cast<engine::NativeHandle>(display_);
    }
    std::string debug_text() const override { return "test window"; }
    double scale_factor() const override { return 1.0; }

  private:
    Display* display_;
    ::Window window_ = 0;
};

VKAPI_ATTR VkBool32 VKAPI_CALL on_message(VkDebugUtilsMessageSeverityFlagBitsEXT,
                                          VkDebugUtilsMessageTypeFlagsEXT types,
                                          const VkDebugUtilsMessengerCallbackDataEXT* data,
                                          void* user) {
    // General messages are the loader's notes (such as the layer the environment added).
    if ((types & ~VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT) == 0) {
        return VK_FALSE;
    }
    static_cast<std::atomic<int>*>(user)->fetch_add(1);
    ADD_FAILURE() << "Vulkan validation: " << (data->pMessage ? data->pMessage : "");
    return VK_FALSE;
}

// Restores an environment variable when the test ends.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value)
        : name_(name), old_(platform::env_var(name)) {
        platform::set_env_var(name, value);
    }
    ~ScopedEnv() {
        if (old_) {
            platform::set_env_var(name_, *old_);
        } else {
            platform::unset_env_var(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

std::optional<std::string> lavapipe_icd() {
    if (auto chosen = platform::env_var("VK_ICD_FILENAMES")) {
        return chosen;
    }
    for (const char* dir :
         {"/usr/share/vulkan/icd.d", "/usr/local/share/vulkan/icd.d", "/etc/vulkan/icd.d"}) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            if (entry.path().filename().string().rfind("lvp_icd", 0) == 0) {
                return entry.path().string();
            }
        }
    }
    return std::nullopt;
}

class VulkanContextDisplay : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(window_.ok()) << "no X display";
        messenger_info_.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
        messenger_info_.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                                          VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
        messenger_info_.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                                      VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                      VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
        messenger_info_.pfnUserCallback = on_message;
        messenger_info_.pUserData = &messages_;
        hooks_.extra_extensions = {"VK_EXT_debug_utils"};
        hooks_.next = &messenger_info_;
    }
    void TearDown() override { set_requested_msaa_samples(1); }

    // Creates a context, watched by the validation layer from instance creation to the end of
    // the teardown, and checks the record; the teardown must leave no device reference behind.
    void create_and_tear_down(VkSampleCountFlagBits expected_samples) {
        korvel_test::TargetLogCapture swapchain_log("core::vulkan::swapchain");
        korvel_test::TargetLogCapture device_log("core::vulkan::device");
        korvel_test::TargetLogCapture cache_log("core::vulkan::pipeline_cache");

        auto created = VulkanContext::create(window_, {0, 0, 640, 480}, {0, 0, 320, 240},
                                             VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR, hooks_);
        ASSERT_TRUE(created.ok()) << created.error().name();
        std::unique_ptr<VulkanContext> ctx = std::move(created).value();

        // A messenger of its own for the rest of the instance's life; the chained one covers
        // creation.
        std::shared_ptr<const Instance> instance = ctx->instance;
        const PFN_vkGetInstanceProcAddr get_proc = instance->library().get_instance_proc_addr();
        auto create_messenger = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            get_proc(instance->handle(), "vkCreateDebugUtilsMessengerEXT"));
        auto destroy_messenger = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            get_proc(instance->handle(), "vkDestroyDebugUtilsMessengerEXT"));
        ASSERT_NE(create_messenger, nullptr);
        VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
        ASSERT_EQ(create_messenger(instance->handle(), &messenger_info_, nullptr, &messenger),
                  VK_SUCCESS);

        const std::size_t images = ctx->swapchain->images().size();
        EXPECT_GE(images, 2u);
        EXPECT_EQ(ctx->swapchain->extent().width, 640u);
        EXPECT_EQ(ctx->swapchain->extent().height, 480u);
        ASSERT_EQ(ctx->swapchain->color_targets().size(), images);
        EXPECT_EQ(ctx->swapchain->color_targets()[0].desc().width, 320u);
        EXPECT_EQ(ctx->swapchain->color_targets()[0].desc().height, 240u);
        EXPECT_EQ(ctx->command_buffers.size(), images);
        EXPECT_EQ(ctx->render_finished.size(), images);
        EXPECT_EQ(ctx->image_available.size(), 3u);
        EXPECT_EQ(ctx->in_flight_fences.size(), 3u);
        EXPECT_EQ(ctx->images_in_flight.size(), images);
        EXPECT_EQ(ctx->framebuffers.size(), images);
        EXPECT_EQ(ctx->depth_textures.size(), images);
        EXPECT_EQ(ctx->msaa_samples, expected_samples);
        EXPECT_EQ(ctx->multisample_textures.size(),
                  expected_samples == VK_SAMPLE_COUNT_1_BIT ? 0u : images);
        EXPECT_NE(ctx->default_texture, nullptr);
        EXPECT_NE(ctx->frame_set_layout, nullptr);
        EXPECT_TRUE(ctx->frame_set_allocator.has_value());
        EXPECT_EQ(ctx->frame_counter, 0u);
        EXPECT_FALSE(ctx->last_submitted_image.has_value());
        EXPECT_EQ(ctx->last_render_rect[2], 320.0f);

        // The frame sets can be handed out and all returned at once.
        ASSERT_TRUE(ctx->frame_set_allocator->allocate(ctx->frame_set_layout->handle()).ok());
        EXPECT_TRUE(ctx->frame_set_allocator->reset().ok());

        std::weak_ptr<Device> device = ctx->device();
        ctx.reset();
        EXPECT_TRUE(device.expired()) << "an object of the context outlived its teardown";

        destroy_messenger(instance->handle(), messenger, nullptr);
        instance.reset();
        EXPECT_EQ(messages_.load(), 0);

        const auto swapchain_lines = swapchain_log.lines();
        ASSERT_EQ(swapchain_lines.size(), 1u);
        EXPECT_EQ(swapchain_lines[0].rfind("Swapchain present mode: ", 0), 0u)
            << swapchain_lines[0];
        const auto device_lines = device_log.lines();
        ASSERT_FALSE(device_lines.empty());
        EXPECT_EQ(device_lines[0].rfind("Selected GPU: ", 0), 0u) << device_lines[0];
        EXPECT_EQ(cache_log.lines(), std::vector<std::string>{"Pipeline cache: 0 bytes loaded"});
    }

    TestWindow window_{640, 480};
    std::atomic<int> messages_{0};
    VkDebugUtilsMessengerCreateInfoEXT messenger_info_{};
    InstanceHooks hooks_;
};

TEST_F(VulkanContextDisplay, CreatedForAWindowAndTornDownCleanly) {
    ScopedEnv layers("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation");
    auto icd = lavapipe_icd();
    ASSERT_TRUE(icd.has_value()) << "no lavapipe driver";
    ScopedEnv driver("VK_ICD_FILENAMES", *icd);
    create_and_tear_down(VK_SAMPLE_COUNT_1_BIT);
}

TEST_F(VulkanContextDisplay, MultisampledAtFourWhenRequested) {
    ScopedEnv layers("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation");
    auto icd = lavapipe_icd();
    ASSERT_TRUE(icd.has_value()) << "no lavapipe driver";
    ScopedEnv driver("VK_ICD_FILENAMES", *icd);
    set_requested_msaa_samples(4);
    create_and_tear_down(VK_SAMPLE_COUNT_4_BIT);
}

TEST_F(VulkanContextDisplay, NoDriverFailsWithAnErrorText) {
    ScopedEnv driver("VK_ICD_FILENAMES", "/nonexistent/korvel_no_icd.json");
    auto created = VulkanContext::create(window_, {0, 0, 640, 480}, {0, 0, 640, 480},
                                         VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR);
    ASSERT_FALSE(created.ok());
    EXPECT_FALSE(created.error().description().empty());
    std::printf("context creation without a driver: %s\n", created.error().name().c_str());
}

}  // namespace
}  // namespace core::vulkan
