#pragma once

#include <vulkan/vulkan_core.h>

#include "platform/window_handle_source.h"
#include "util/result.h"
#include "vulkan/instance.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace core::vulkan {

// The presentation surface. The VK_KHR_surface functions live in the instance's table; the
// record keeps the instance alive and destroys the surface when released.
class Surface {
  public:
    Surface(std::shared_ptr<const Instance> instance, VkSurfaceKHR handle)
        : instance_(std::move(instance)), handle_(handle) {}
    ~Surface();
    Surface(Surface&& other) noexcept;
    Surface& operator=(Surface&& other) noexcept;
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    VkSurfaceKHR handle() const { return handle_; }
    const Instance& instance() const { return *instance_; }
    const InstanceFunctions& fns() const { return instance_->fns(); }

    // Whether `family` of `gpu` can present here; a failed query counts as no.
    bool supports_present(VkPhysicalDevice gpu, uint32_t family) const;

    // Lets the surface go without destroying it: a swapchain still made for it lives on with a
    // stalled device (Device::may_destroy), which keeps the instance too.
    void keep_for_the_process() noexcept;

  private:
    void release() noexcept;

    std::shared_ptr<const Instance> instance_;
    VkSurfaceKHR handle_ = VK_NULL_HANDLE;
};

// Process-wide: make headless surfaces instead of window surfaces. Set before the context is
// created; nothing in the engine sets it.
void set_headless_surface(bool headless);
bool headless_surface();

// "VK_KHR_surface" and "VK_EXT_headless_surface".
std::array<const char*, 2> headless_instance_extensions();

// The two surface extensions of this platform's window system: "VK_KHR_surface" with
// "VK_KHR_xlib_surface" (Linux) or "VK_KHR_win32_surface" (Windows).
std::array<const char*, 2> window_instance_extensions();

// A headless surface when `headless`, else a window surface for the source's window (Xlib
// from the display and window handles on Linux; Win32 from this module's instance handle and
// the HWND on Windows).
util::Result<Surface> create_surface(std::shared_ptr<const Instance> instance,
                                     const platform::WindowHandleSource& source, bool headless);

}  // namespace core::vulkan
