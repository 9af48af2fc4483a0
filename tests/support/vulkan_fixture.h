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

// A lavapipe instance and device without a surface, with the Khronos validation layer on
// (through VK_INSTANCE_LAYERS, as in production) and a debug messenger that fails the test
// on every validation warning or error. For *_gpu_test.cpp files.
class VulkanFixture : public ::testing::Test {
  protected:
    VulkanFixture();
    ~VulkanFixture() override;

    void SetUp() override;
    void TearDown() override;

    const std::shared_ptr<const core::vulkan::Instance>& instance() const { return instance_; }
    const core::vulkan::GpuDevice& gpu() const { return *gpu_; }
    const std::shared_ptr<core::vulkan::Device>& device() const { return gpu_->device; }
    core::vulkan::Queue queue() const { return gpu_->graphics; }
    // A pool on the graphics family, for one-time commands.
    const core::vulkan::CommandPool& command_pool() const { return *command_pool_; }

    // Validation messages (warnings and errors) seen so far.
    int validation_message_count() const { return watch_.failing.load(); }
    // Allowed messages (see allowed_validation_ids) seen so far.
    int allowed_validation_count() const { return watch_.allowed.load(); }

    // Lines logged at info level and above since SetUp, each as "target: message".
    static std::vector<std::string> log_lines();
    // How many of them are exactly `line`.
    static std::size_t count_log_line(const std::string& line);

    // Drops the fixture's own references to the device and pool, so that a test can watch
    // the device outlive them through the objects it still holds.
    void release_device();

    // Instance extensions beyond the fixture's own; set in a test's constructor.
    std::vector<std::string> extra_instance_extensions;
    // Validation message ids a test expects (such as the limits this device is below on
    // purpose); they are counted, not failed. Set in a test's constructor.
    std::vector<std::string> allowed_validation_ids;

  private:
    struct Messenger;
    ValidationWatch watch_;
    std::shared_ptr<const core::vulkan::Instance> instance_;
    std::unique_ptr<Messenger> messenger_;
    std::optional<core::vulkan::GpuDevice> gpu_;
    std::optional<core::vulkan::CommandPool> command_pool_;
};

}  // namespace korvel_test
