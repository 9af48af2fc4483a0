/*
 * Gives each GPU test a live Vulkan session and fails it on validation messages or leftover device
 * references. SetUp either opens a new session or borrows the one kept in shared_session();
 * open_session builds it in dependency order: library, instance, messenger, device, command pool.
 * The messenger's callback counts into the session's ValidationWatch through a raw pointer, so the
 * watch must stay in place until the instance is gone. TearDown releases in reverse order and
 * checks the device's use_count. Log lines take a separate path, through a sink that is installed
 * once and emptied before each test.
 */
#include "support/vulkan_fixture.h"

#include "platform/environment.h"
#include "util/log_outputs.h"

#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

namespace korvel_test {

namespace {

VKAPI_ATTR VkBool32 VKAPI_CALL on_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                          VkDebugUtilsMessageTypeFlagsEXT types,
                                          const VkDebugUtilsMessengerCallbackDataEXT* data,
                                          void* user) {
    constexpr VkDebugUtilsMessageSeverityFlagsEXT kFailing =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    if ((severity & kFailing) == 0) {
        return VK_FALSE;
    }
    // General messages come from the loader (such as the warning that VK_INSTANCE_LAYERS
    // added the layer); they are no fault of the code under test, so only errors are shown.
    if ((types & ~VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT) == 0) {
        if ((severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) != 0) {
            std::fprintf(stderr, "Vulkan loader: %s\n", data->pMessage ? data->pMessage : "");
        }
        return VK_FALSE;
    }
    // This is the pointer messenger_info() was given, so it must always be a ValidationWatch.
    auto* watch = static_cast<ValidationWatch*>(user);
    const std::string id = data->pMessageIdName ? data->pMessageIdName : "";
    // A null list excuses nothing, which is the state between tests on the shared device. Ids must
    // match whole, not by prefix.
    if (watch->allowed_ids != nullptr &&
        std::find(watch->allowed_ids->begin(), watch->allowed_ids->end(), id) !=
            watch->allowed_ids->end()) {
        watch->allowed.fetch_add(1);
        return VK_FALSE;
    }
    watch->failing.fetch_add(1);
    // Google Test's assertions are thread-safe here; the layer may call from any thread.
    ADD_FAILURE() << "Vulkan validation " << id << ": " << (data->pMessage ? data->pMessage : "");
    // VK_FALSE lets the Vulkan call that caused the message go on; VK_TRUE would make the layer
    // abort it.
    return VK_FALSE;
}

// The same description serves twice in open_session: chained to the instance's creation, and for
// the messenger that covers the time in between.
VkDebugUtilsMessengerCreateInfoEXT messenger_info(void* watch) {
    VkDebugUtilsMessengerCreateInfoEXT info{};
    info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                           VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                       VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                       VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    info.pfnUserCallback = on_message;
    info.pUserData = watch;
    return info;
}

// Picks lavapipe unless the caller chose a driver already.
void select_lavapipe() {
    if (core::platform::env_var("VK_ICD_FILENAMES") || core::platform::env_var("VK_DRIVER_FILES")) {
        return;
    }
    for (const char* dir :
         {"/usr/share/vulkan/icd.d", "/usr/local/share/vulkan/icd.d", "/etc/vulkan/icd.d"}) {
        std::error_code ec;
        // With the error code, a directory that does not exist gives an empty range instead of an
        // exception, and the search moves on to the next one.
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            const std::string name = entry.path().filename().string();
            // True only for a match at position 0: "lvp_icd.x86_64.json" passes, "my_lvp_icd.json"
            // does not. If no file passes, the variable stays unset and the loader makes its own
            // choice.
            if (name.rfind("lvp_icd", 0) == 0) {
                core::platform::set_env_var("VK_ICD_FILENAMES", entry.path().string());
                return;
            }
        }
    }
}

// Keeps what the code under test logs, for the tests that check log lines.
class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
  public:
    static CaptureSink& instance() {
        // The lambda runs on the first call only, so the log outputs are installed once however
        // many tests follow.
        static auto* sink = [] {
            auto shared = std::make_shared<CaptureSink>();
            core::util::install_log_outputs({shared}, core::util::LogFilter{});
            return new std::shared_ptr<CaptureSink>(shared);  // lives as long as the loggers
        }();
        return **sink;
    }

    std::vector<std::string> lines() {
        // This is the base class's mutex, which spdlog already holds while it calls sink_it_. That
        // is why sink_it_ can append without locking, and why it must not lock: the mutex is not
        // recursive.
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        // A message "ready" from a logger named "gpu" is kept as "gpu: ready", without time or
        // level.
        lines_.push_back(
            fmt::format("{}: {}", std::string_view(msg.logger_name.data(), msg.logger_name.size()),
                        std::string_view(msg.payload.data(), msg.payload.size())));
    }
    void flush_() override {}

  private:
    std::vector<std::string> lines_;
};

}  // namespace

std::vector<std::string> VulkanFixture::log_lines() {
    return CaptureSink::instance().lines();
}

std::size_t VulkanFixture::count_log_line(const std::string& line) {
    const std::vector<std::string> lines = log_lines();
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// Holds its own reference to the instance because the messenger must be destroyed before it. The
// destructor's body runs before the members are released, so the instance is still there for the
// call.
struct VulkanSession::Messenger {
    std::shared_ptr<const core::vulkan::Instance> instance;
    VkDebugUtilsMessengerEXT handle = VK_NULL_HANDLE;
    PFN_vkDestroyDebugUtilsMessengerEXT destroy = nullptr;

    ~Messenger() {
        if (handle != VK_NULL_HANDLE) {
            destroy(instance->handle(), handle, nullptr);
        }
    }
};

// Defined here rather than in the header, where Messenger is incomplete and its unique_ptr could
// not be destroyed.
VulkanSession::VulkanSession() = default;
VulkanSession::~VulkanSession() = default;

namespace {

// Fills `session`; a fatal failure of the running test when something cannot be made.
void open_session(VulkanSession& session, const std::vector<std::string>& extra_extensions) {
    // Both variables have to be set before the instance is made, as the loader reads them from the
    // environment.
    core::platform::set_env_var("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation");
    select_lavapipe();

    auto library = core::vulkan::VulkanLibrary::load();
    // ASSERT leaves only this function, so the session may stay half filled; callers and TearDown
    // have to cope with that.
    ASSERT_TRUE(library.ok()) << library.error().name();

    // Chained at creation too, so vkCreateInstance and vkDestroyInstance are watched.
    const VkDebugUtilsMessengerCreateInfoEXT watch = messenger_info(&session.watch);
    core::vulkan::InstanceConfig config;
    // VK_KHR_surface because the device always enables VK_KHR_swapchain, which needs it.
    config.extensions = {"VK_KHR_surface", "VK_EXT_debug_utils"};
    config.extensions.insert(config.extensions.end(), extra_extensions.begin(),
                             extra_extensions.end());
    config.next = &watch;
    auto instance = core::vulkan::Instance::create(*library, config);
    ASSERT_TRUE(instance.ok()) << instance.error().name();
    session.instance = *instance;

    const auto& made = session.instance;
    const PFN_vkGetInstanceProcAddr get_proc = made->library().get_instance_proc_addr();
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        get_proc(made->handle(), "vkCreateDebugUtilsMessengerEXT"));
    // Stored before the handle exists: if a check below fails, the handle is still null and the
    // destructor does nothing.
    session.messenger = std::make_unique<VulkanSession::Messenger>();
    session.messenger->instance = made;
    session.messenger->destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        get_proc(made->handle(), "vkDestroyDebugUtilsMessengerEXT"));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(session.messenger->destroy, nullptr);
    ASSERT_EQ(create(made->handle(), &watch, nullptr, &session.messenger->handle), VK_SUCCESS);

    auto gpu = core::vulkan::create_device(made, [](VkPhysicalDevice, uint32_t) {
        return true;  // nothing is presented
    });
    ASSERT_TRUE(gpu.ok()) << gpu.error().name();
    session.gpu = std::move(gpu).value();

    auto pool =
        core::vulkan::CommandPool::create(session.gpu->device, session.gpu->graphics.family_index);
    ASSERT_TRUE(pool.ok()) << pool.error().name();
    session.command_pool = std::move(pool).value();
}

// The device of the SharedVulkanFixture tests, while one exists.
std::shared_ptr<VulkanSession>& shared_session() {
    static std::shared_ptr<VulkanSession> session;
    return session;
}

}  // namespace

VulkanFixture::VulkanFixture(DeviceScope scope) : scope_(scope) {}
VulkanFixture::~VulkanFixture() = default;

void VulkanFixture::SetUp() {
    CaptureSink::instance().clear();
    if (scope_ == DeviceScope::PerTest) {
        session_ = std::make_shared<VulkanSession>();
        // Set before the session opens, so the allowed ids already count for messages from
        // creating the instance and device.
        session_->watch.allowed_ids = &allowed_validation_ids;
        open_session(*session_, extra_instance_extensions);
        return;
    }
    ASSERT_TRUE(extra_instance_extensions.empty()) << "the shared device has no extra extensions";
    std::shared_ptr<VulkanSession>& shared = shared_session();
    if (!shared) {
        auto made = std::make_shared<VulkanSession>();
        open_session(*made, {});
        // Only a complete session is published. A half-built one is dropped on return, and
        // session_ stays null, which TearDown accepts.
        if (HasFatalFailure()) {
            return;  // the next test tries again
        }
        shared = std::move(made);
    }
    session_ = shared;
    // Starts this test's counts at zero, whatever earlier tests or the making of the device added.
    session_->watch.failing = 0;
    session_->watch.allowed = 0;
    session_->watch.allowed_ids = &allowed_validation_ids;
    // The session's own references are part of this number, so TearDown compares with it and not
    // with 1.
    shared_device_uses_ = session_->gpu->device.use_count();
}

void VulkanFixture::release_device() {
    if (scope_ == DeviceScope::PerProcess) {
        ADD_FAILURE() << "the shared device is not released by a test";
        return;
    }
    // After this both optionals are empty, so gpu(), device(), queue() and command_pool() must not
    // be called again in the test.
    session_->command_pool.reset();
    session_->gpu.reset();
}

void VulkanFixture::TearDown() {
    if (!session_) {
        return;
    }
    // The shared session outlives this fixture, so its pointer to the fixture's
    // allowed_validation_ids has to be cleared here; only this test's reference is then dropped.
    if (scope_ == DeviceScope::PerProcess) {
        EXPECT_EQ(session_->gpu->device.use_count(), shared_device_uses_)
            << "a GPU object outlived its test";
        // Messages between tests fail the program (see SharedDeviceRelease).
        session_->watch.allowed_ids = nullptr;
        session_.reset();
        return;
    }
    session_->command_pool.reset();
    // The GPU is missing when SetUp failed or release_device() ran. Otherwise the pool is already
    // gone and the session's reference should be the only one: a count of 2 means the test left
    // one behind.
    if (session_->gpu && session_->gpu->device) {
        EXPECT_EQ(session_->gpu->device.use_count(), 1) << "a GPU object outlived its test";
    }
    session_->gpu.reset();
    // The messenger goes before the instance it was made on, and the session with its watch last,
    // since destroying the instance can still report messages.
    session_->messenger.reset();
    session_->instance.reset();
    session_.reset();
}

void SharedDeviceRelease::TearDown() {
    // No resets by hand are needed: members are destroyed in reverse order of declaration, so
    // pool, device, messenger, instance and watch go in the same order as in
    // VulkanFixture::TearDown. Does nothing if no test made the device.
    shared_session().reset();
}

}  // namespace korvel_test
