/*
 * Checks that a missing Vulkan library and a missing driver both come back as error results. The
 * driver case points the loader at a manifest that does not exist, then walks the normal start-up
 * order of library, instance and device until one step reports the failure. The environment is
 * process-wide, so a scope guard undoes the change on every return path.
 */
#include "platform/environment.h"
#include "vulkan/gpu_device.h"
#include "vulkan/instance.h"
#include "vulkan/loader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using core::vulkan::Instance;
using core::vulkan::VulkanLibrary;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::string& value)
        : name_(std::move(name)), old_(core::platform::env_var(name_)) {
        // The parameter was moved from, so the member is used here; name_ is also declared before
        // old_ because old_ is initialised from it.
        core::platform::set_env_var(name_, value);
    }
    ~ScopedEnv() {
        if (old_) {
            core::platform::set_env_var(name_, *old_);
        } else {
            // A variable that was unset before is removed again, since an empty value is not the
            // same as an absent one.
            core::platform::unset_env_var(name_);
        }
    }

  private:
    std::string name_;
    std::optional<std::string> old_;
};

TEST(VulkanLoader, MissingLibraryIsAnError) {
    auto library = VulkanLibrary::load("libkorvel-no-such-vulkan.so.1");
    ASSERT_FALSE(library.ok());
    EXPECT_FALSE(library.error().name().empty());
}

TEST(VulkanLoader, NoDriverFailsWithAClearErrorInsteadOfACrash) {
    ScopedEnv icd("VK_ICD_FILENAMES", "/nonexistent/korvel_icd.json");
    ScopedEnv driver("VK_DRIVER_FILES", "/nonexistent/korvel_icd.json");
    auto library = VulkanLibrary::load();
    ASSERT_TRUE(library.ok()) << library.error().name();
    auto instance = Instance::create(*library, {});
    // Either step may report the missing driver: instance creation can fail at once, or it
    // succeeds and the device search finds nothing.
    if (!instance.ok()) {
        EXPECT_TRUE(instance.error().is_vk());
        EXPECT_EQ(instance.error().name(), "ERROR_INCOMPATIBLE_DRIVER");
        return;
    }
    auto gpu =
        core::vulkan::create_device(*instance, [](VkPhysicalDevice, uint32_t) { return true; });
    ASSERT_FALSE(gpu.ok());
    EXPECT_EQ(gpu.error().message(),
              "Failed to find a suitable GPU with graphics and surface support");
}

}  // namespace
