/*
 * Gives Vulkan tests a window, a software driver and the validation layer, and turns validation
 * messages into test failures. SetUp points the environment at the driver and layer before any
 * context exists, because the loader reads those variables when an instance is created. Contexts
 * from make_context report through on_message, while those made elsewhere are covered by a log
 * file that TearDown expects to be empty. TearDown first destroys the context, then the messengers
 * with their instances, and only then checks the count and restores the environment.
 */
#include "support/context_fixture.h"

#ifndef _WIN32

#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/process.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace korvel_test {

namespace {

VKAPI_ATTR VkBool32 VKAPI_CALL on_message(VkDebugUtilsMessageSeverityFlagBitsEXT,
                                          VkDebugUtilsMessageTypeFlagsEXT types,
                                          const VkDebugUtilsMessengerCallbackDataEXT* data,
                                          void* user) {
    // General messages are the loader's notes (such as the layer the environment added).
    if ((types & ~VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT) == 0) {
        // A message that is general and also of another type still has a bit left after the mask,
        // so it is counted.
        return VK_FALSE;
    }
    // The user pointer is the fixture's messages_ counter. It is atomic because Vulkan may call
    // back on whichever thread made the offending call.
    static_cast<std::atomic<int>*>(user)->fetch_add(1);
    ADD_FAILURE() << "Vulkan validation: " << (data->pMessage ? data->pMessage : "");
    // VK_FALSE lets the Vulkan call that caused the message carry on.
    return VK_FALSE;
}

}  // namespace

// The old value is read in the initialiser list, before the body overwrites it.
ScopedEnv::ScopedEnv(const char* name, const std::string& value)
    : name_(name), old_(core::platform::env_var(name)) {
    core::platform::set_env_var(name, value);
}

ScopedEnv::~ScopedEnv() {
    // A variable that was unset before is removed again, not left behind as an empty one.
    if (old_) {
        core::platform::set_env_var(name_, *old_);
    } else {
        core::platform::unset_env_var(name_);
    }
}

// A driver already chosen in the environment wins and is returned without a look at which driver
// it is. Otherwise the first file whose name starts with "lvp_icd" is taken, with the folders
// searched in the order listed.
std::optional<std::string> lavapipe_icd() {
    if (auto chosen = core::platform::env_var("VK_ICD_FILENAMES")) {
        return chosen;
    }
    for (const char* dir :
         {"/usr/share/vulkan/icd.d", "/usr/local/share/vulkan/icd.d", "/etc/vulkan/icd.d"}) {
        std::error_code ec;
        // With an error code, a missing folder yields an empty iteration instead of an exception,
        // and the search moves on.
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            if (entry.path().filename().string().rfind("lvp_icd", 0) == 0) {
                return entry.path().string();
            }
        }
    }
    return std::nullopt;
}

// A messenger of its own for the instance's life; the chained one covers instance creation.
struct ContextFixture::Messenger {
    // Keeps the instance alive until the messenger has been destroyed, which needs its handle.
    std::shared_ptr<const core::vulkan::Instance> instance;
    VkDebugUtilsMessengerEXT handle = VK_NULL_HANDLE;
    PFN_vkDestroyDebugUtilsMessengerEXT destroy = nullptr;

    ~Messenger() {
        if (handle != VK_NULL_HANDLE && destroy != nullptr) {
            destroy(instance->handle(), handle, nullptr);
        }
    }
};

ContextFixture::ContextFixture() : window_(window_width, window_height) {
    messenger_info_.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    messenger_info_.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                                      VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messenger_info_.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                                  VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                  VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    messenger_info_.pfnUserCallback = on_message;
    // This and hooks_.next hold addresses of the fixture's own members, so the fixture must stay
    // where it was constructed.
    messenger_info_.pUserData = &messages_;
    hooks_.extra_extensions = {"VK_EXT_debug_utils"};
    hooks_.next = &messenger_info_;
}

// Defined here because destroying the messengers needs the complete Messenger type, which the
// header does not have.
ContextFixture::~ContextFixture() = default;

void ContextFixture::SetUp() {
    ASSERT_TRUE(window_.ok()) << "no X display";
    auto icd = lavapipe_icd();
    ASSERT_TRUE(icd.has_value()) << "no lavapipe driver";
    layers_ = std::make_unique<ScopedEnv>("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation");
    driver_ = std::make_unique<ScopedEnv>("VK_ICD_FILENAMES", *icd);

    // Contexts the engine makes itself have no messenger; the layer then writes what it finds
    // to this file, which must stay empty.
    const std::filesystem::path dir = core::platform::temp_dir();
    const std::string stem = "korvel_validation_" + std::to_string(core::platform::process_id());
    layer_settings_ = dir / (stem + ".txt");
    layer_log_ = dir / (stem + ".log");
    std::error_code ec;
    // An old log left by an earlier process with the same id would otherwise be reported as this
    // test's messages.
    std::filesystem::remove(layer_log_, ec);
    // The temporary stream closes at the end of the statement, so the settings are on disk before
    // the variable names the file.
    std::ofstream(layer_settings_)
        << "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
        << "khronos_validation.log_filename = " << layer_log_.string() << "\n"
        << "khronos_validation.report_flags = error,warn,perf\n";
    settings_ = std::make_unique<ScopedEnv>("VK_LAYER_SETTINGS_PATH", layer_settings_.string());
}

core::vulkan::VulkanContext& ContextFixture::make_context(
    const core::vulkan::ViewRect& viewport, const core::vulkan::ViewRect& render_rect,
    VkSurfaceTransformFlagBitsKHR pre_transform) {
    // At most one context exists at a time, so a reference returned by an earlier call is no
    // longer valid after this.
    destroy_context();
    core::vulkan::InstanceHooks hooks = hooks_;
    hooks.device_functions = device_functions;
    auto created = core::vulkan::VulkanContext::create(
        window_, viewport, render_rect, pre_transform, core::vulkan::current_renderer_settings(),
        preview_registry != nullptr ? *preview_registry : core::vulkan::process_preview_registry(),
        hooks);
    if (!created.ok()) {
        ADD_FAILURE() << "context creation failed: " << created.error().name();
        // The function returns a reference and has nothing to refer to here, so it throws after
        // recording the failure.
        throw std::runtime_error("no context");
    }
    context_ = std::move(created).value();
    watch(*context_);
    return *context_;
}

void ContextFixture::watch(const core::vulkan::VulkanContext& context) {
    auto messenger = std::make_unique<Messenger>();
    messenger->instance = context.instance();
    // Extension functions have to be looked up through the instance.
    const PFN_vkGetInstanceProcAddr get_proc =
        context.instance()->library().get_instance_proc_addr();
    auto create_messenger = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        get_proc(context.instance()->handle(), "vkCreateDebugUtilsMessengerEXT"));
    messenger->destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        get_proc(context.instance()->handle(), "vkDestroyDebugUtilsMessengerEXT"));
    if (create_messenger == nullptr ||
        create_messenger(context.instance()->handle(), &messenger_info_, nullptr,
                         &messenger->handle) != VK_SUCCESS) {
        ADD_FAILURE() << "no debug messenger";
    }
    // A messenger whose creation failed is stored as well; its handle stays null, so its
    // destructor does nothing.
    messengers_.push_back(std::move(messenger));
}

void ContextFixture::destroy_context() {
    if (context_ == nullptr) {
        return;
    }
    // A weak pointer does not keep the device alive, so after the reset it is expired unless some
    // object still shares ownership.
    std::weak_ptr<core::vulkan::Device> device = context_->device();
    context_.reset();
    EXPECT_TRUE(device.expired()) << "a GPU object outlived the context";
}

void ContextFixture::TearDown() {
    destroy_context();
    // Each messenger holds its instance, which goes with it.
    messengers_.clear();
    // Read after the teardown above, so messages raised while objects were being destroyed count
    // too.
    EXPECT_EQ(messages_.load(), 0);
    // GoogleTest calls TearDown even when SetUp stopped at a failed assertion, and settings_ is
    // then still null.
    if (settings_) {
        std::ostringstream text;
        // A log that was never created adds nothing to the text and so passes as empty.
        text << std::ifstream(layer_log_).rdbuf();
        EXPECT_EQ(text.str(), "") << "validation messages of a context without a messenger";
        settings_.reset();
        std::error_code ec;
        std::filesystem::remove(layer_log_, ec);
        std::filesystem::remove(layer_settings_, ec);
    }
    driver_.reset();
    layers_.reset();
}

}  // namespace korvel_test

#endif
