#include <gtest/gtest.h>

#include "support/engine_settings_snapshot.h"
#include "support/vulkan_fixture.h"

#if defined(__SANITIZE_ADDRESS__) && !defined(_WIN32)
#include <dlfcn.h>
#endif

int main(int argc, char** argv) {
#if defined(__SANITIZE_ADDRESS__) && !defined(_WIN32)
    // The Vulkan loader unloads the driver with the last instance, and LeakSanitizer then can
    // name neither the driver's leaks nor their library; held open here, they resolve and the
    // suppressions in tools/lsan.supp match them by library.
    (void)dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
#endif
    testing::InitGoogleTest(&argc, argv);
    // Before any test runs, so what it takes are the defaults.
    testing::UnitTest::GetInstance()->listeners().Append(new korvel_test::RestoreEngineSettings);
    testing::AddGlobalTestEnvironment(new korvel_test::SharedDeviceRelease);
    return RUN_ALL_TESTS();
}
