#pragma once

// A real VulkanContext on lavapipe for an X11 window, for *_display_test.cpp files.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <vulkan/vulkan_core.h>

#include "support/x11_window.h"
#include "vulkan/vulkan_context.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel_test {

// Sets an environment variable for the fixture's lifetime.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// The lavapipe ICD manifest (or VK_ICD_FILENAMES when set).
std::optional<std::string> lavapipe_icd();

// Validation layer on, lavapipe chosen, and a debug messenger that fails the test on every
// validation warning or error from instance creation to the end of the context's teardown.
// TearDown destroys the context (when the test has not) and checks that no GPU object
// outlived it.
class ContextFixture : public ::testing::Test {
  protected:
    ContextFixture();
    ~ContextFixture() override;
    void SetUp() override;
    void TearDown() override;

    // Creates the context for the fixture's window; fails the test when it cannot.
    core::vulkan::VulkanContext& make_context(
        const core::vulkan::ViewRect& viewport = {0, 0, 640, 480},
        const core::vulkan::ViewRect& render_rect = {0, 0, 640, 480},
        VkSurfaceTransformFlagBitsKHR pre_transform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR);
    // Tears the context down now (its teardown is still watched).
    void destroy_context();

    core::vulkan::VulkanContext& ctx() { return *context_; }
    bool has_context() const { return context_ != nullptr; }
    X11Window& window() { return window_; }
    int validation_message_count() const { return messages_.load(); }

    // The hooks a test passes when it creates a context itself (the engine's render thread
    // does not take hooks; its messages are caught by the layer's environment only). They
    // cover the instance's creation and destruction; `watch` covers the life in between.
    const core::vulkan::InstanceHooks& hooks() const { return hooks_; }
    // Fails the test on every validation message of that context's instance until TearDown.
    void watch(const core::vulkan::VulkanContext& context);

    unsigned window_width = 640;
    unsigned window_height = 480;
    // Where make_context's context takes its scene previews; the process-wide registry when
    // null.
    core::vulkan::PreviewRegistry* preview_registry = nullptr;
    // Applied to make_context's device functions once loaded.
    core::vulkan::DeviceFunctionsHook device_functions;

  private:
    struct Messenger;

    std::unique_ptr<ScopedEnv> layers_;
    std::unique_ptr<ScopedEnv> driver_;
    std::unique_ptr<ScopedEnv> settings_;
    std::filesystem::path layer_settings_;
    std::filesystem::path layer_log_;
    X11Window window_;
    std::atomic<int> messages_{0};
    VkDebugUtilsMessengerCreateInfoEXT messenger_info_{};
    core::vulkan::InstanceHooks hooks_;
    std::unique_ptr<core::vulkan::VulkanContext> context_;
    std::vector<std::unique_ptr<Messenger>> messengers_;
};

}  // namespace korvel_test

#endif
