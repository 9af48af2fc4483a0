#pragma once

#include <gtest/gtest.h>

#include "vulkan/command_pool.h"
#include "vulkan/gpu_device.h"
#include "vulkan/instance.h"
#include "vulkan/loader.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel_test {

// What the debug messenger counts: failing messages and those a test allowed by id.
struct ValidationWatch {
    std::atomic<int> failing{0};
    std::atomic<int> allowed{0};
    const std::vector<std::string>* allowed_ids = nullptr;
};

// An instance with its debug messenger, a device and a pool on its graphics family.
struct VulkanSession {
    struct Messenger;
    VulkanSession();
    ~VulkanSession();
    VulkanSession(const VulkanSession&) = delete;
    VulkanSession& operator=(const VulkanSession&) = delete;

    // Declared first so that it outlives the instance, whose destruction is watched too.
    ValidationWatch watch;
    std::shared_ptr<const core::vulkan::Instance> instance;
    std::unique_ptr<Messenger> messenger;
    std::optional<core::vulkan::GpuDevice> gpu;
    std::optional<core::vulkan::CommandPool> command_pool;
};

// A lavapipe instance and device without a surface, with the Khronos validation layer on
// (through VK_INSTANCE_LAYERS, as in production) and a debug messenger that fails the test
// on every validation warning or error. For *_gpu_test.cpp files.
class VulkanFixture : public ::testing::Test {
  protected:
    // Whether each test makes its own device or takes the one of its process.
    enum class DeviceScope { PerTest, PerProcess };

    explicit VulkanFixture(DeviceScope scope = DeviceScope::PerTest);
    ~VulkanFixture() override;

    void SetUp() override;
    void TearDown() override;

    const std::shared_ptr<const core::vulkan::Instance>& instance() const {
        return session_->instance;
    }
    const core::vulkan::GpuDevice& gpu() const { return *session_->gpu; }
    const std::shared_ptr<core::vulkan::Device>& device() const { return session_->gpu->device; }
    core::vulkan::Queue queue() const { return session_->gpu->graphics; }
    // A pool on the graphics family, for one-time commands.
    const core::vulkan::CommandPool& command_pool() const { return *session_->command_pool; }

    // Validation messages (warnings and errors) seen so far in this test.
    int validation_message_count() const { return session_->watch.failing.load(); }
    // Allowed messages (see allowed_validation_ids) seen so far in this test.
    int allowed_validation_count() const { return session_->watch.allowed.load(); }

    // Lines logged at info level and above since SetUp, each as "target: message".
    static std::vector<std::string> log_lines();
    // How many of them are exactly `line`.
    static std::size_t count_log_line(const std::string& line);

    // Drops the fixture's own references to the device and pool, so that a test can watch
    // the device outlive them through the objects it still holds (not with a shared device).
    void release_device();

    // Instance extensions beyond the fixture's own; set in a test's constructor (not with a
    // shared device).
    std::vector<std::string> extra_instance_extensions;
    // Validation message ids a test expects (such as the limits this device is below on
    // purpose); they are counted, not failed. Set in a test's constructor.
    std::vector<std::string> allowed_validation_ids;

  private:
    DeviceScope scope_;
    std::shared_ptr<VulkanSession> session_;
    // References to the shared device when the test began; it must end with no more.
    long shared_device_uses_ = 0;
};

// One device for all the tests of a process that use this fixture: for the terrain tests,
// whose devices hold several hundred MiB. Made on first use and dropped by
// SharedDeviceRelease at the end of the test program; each test must leave no GPU object
// behind and is failed by every validation message it causes.
class SharedVulkanFixture : public VulkanFixture {
  protected:
    SharedVulkanFixture() : VulkanFixture(DeviceScope::PerProcess) {}
};

// Destroys the shared device, if a test made it, while validation messages can still fail
// the program. Registered by the test main.
class SharedDeviceRelease : public ::testing::Environment {
  public:
    void TearDown() override;
};

}  // namespace korvel_test
