#include <gtest/gtest.h>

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
    return RUN_ALL_TESTS();
}
