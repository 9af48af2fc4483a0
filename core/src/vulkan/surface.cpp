/*
 * Creates a presentation surface, either headless or for a native window, and ties its lifetime to
 * the Vulkan instance. create_surface chooses the route from its own argument; the process-wide
 * flag is merely stored and read here, so a caller has to pass it on. The raw handle is then
 * wrapped together with a shared reference to the instance, because destroying the surface goes
 * through that instance's function table. The matching extension list must be enabled on the
 * instance beforehand, or the creation function may be null.
 */
#include "vulkan/surface.h"

// The platform's surface header, here and nowhere else: it brings Xlib or windows.h along, and
// the structures that the window-surface function of the instance's table takes.
#include <vulkan/vulkan.h>

#include <atomic>
#include <utility>

namespace core::vulkan {

namespace {

// Atomic, so one thread may set the flag while another reads it.
std::atomic<bool> g_headless_surface{false};

util::Result<VkSurfaceKHR> create_headless(const Instance& instance) {
    if (instance.fns().vkCreateHeadlessSurfaceEXT == nullptr) {
        return util::Error::vk(VK_ERROR_EXTENSION_NOT_PRESENT);
    }
    VkHeadlessSurfaceCreateInfoEXT info{};
    info.sType = VK_STRUCTURE_TYPE_HEADLESS_SURFACE_CREATE_INFO_EXT;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkResult result =
        instance.fns().vkCreateHeadlessSurfaceEXT(instance.handle(), &info, nullptr, &surface);
    if (result != VK_SUCCESS) {
        return util::Error::vk(result);
    }
    return surface;
}

util::Result<VkSurfaceKHR> create_window_surface(const Instance& instance,
                                                 const platform::WindowHandleSource& source) {
    const platform::NativeHandle display = source.display_handle();
    const platform::NativeHandle window = source.window_handle();
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    // This error stands when the platform's creation function is null or when neither platform
    // branch is compiled in.
    VkResult result = VK_ERROR_EXTENSION_NOT_PRESENT;
#if defined(VK_USE_PLATFORM_WIN32_KHR)
    (void)display;  // Win32 surfaces need no display
    if (window == 0) {
        return util::Error::text("The window-handle source has no window handle");
    }
    if (instance.fns().vkCreateWin32SurfaceKHR != nullptr) {
        VkWin32SurfaceCreateInfoKHR info{};
        info.sType = VK_STRUCTURE_TYPE_WIN32_SURFACE_CREATE_INFO_KHR;
        // A null name yields the handle of the executable that started the process.
        info.hinstance = GetModuleHandleW(nullptr);
        info.hwnd = reinterpret_cast<HWND>(window);
        result =
            instance.fns().vkCreateWin32SurfaceKHR(instance.handle(), &info, nullptr, &surface);
    }
#elif defined(VK_USE_PLATFORM_XLIB_KHR)
    if (display == 0) {
        return util::Error::text("The window-handle source has no display handle");
    }
    if (window == 0) {
        return util::Error::text("The window-handle source has no window handle");
    }
    if (instance.fns().vkCreateXlibSurfaceKHR != nullptr) {
        VkXlibSurfaceCreateInfoKHR info{};
        info.sType = VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR;
        // Native handles arrive as integers. An Xlib Display is a pointer and needs
        // reinterpret_cast, while a Window is itself an integer id.
        info.dpy = reinterpret_cast<Display*>(display);
        info.window = static_cast<Window>(window);
        result = instance.fns().vkCreateXlibSurfaceKHR(instance.handle(), &info, nullptr, &surface);
    }
#else
    (void)display;
    (void)window;
#endif
    if (result != VK_SUCCESS) {
        return util::Error::vk(result);
    }
    return surface;
}

}  // namespace

Surface::~Surface() {
    release();
}

// The source is left with a null handle and no instance, so its destructor does nothing. Calling
// instance(), fns() or supports_present() on it would dereference null.
Surface::Surface(Surface&& other) noexcept
    : instance_(std::move(other.instance_)),
      handle_(std::exchange(other.handle_, VK_NULL_HANDLE)) {}

Surface& Surface::operator=(Surface&& other) noexcept {
    if (this != &other) {
        // The old surface must be destroyed through its own instance, before instance_ is
        // replaced.
        release();
        instance_ = std::move(other.instance_);
        handle_ = std::exchange(other.handle_, VK_NULL_HANDLE);
    }
    return *this;
}

void Surface::release() noexcept {
    // The handle is tested first because a moved-from surface has no instance to look into.
    if (handle_ != VK_NULL_HANDLE && instance_->fns().vkDestroySurfaceKHR != nullptr) {
        instance_->fns().vkDestroySurfaceKHR(instance_->handle(), handle_, nullptr);
    }
    handle_ = VK_NULL_HANDLE;
    // Dropped last: this may be the final reference, and the surface has to be gone before its
    // instance.
    instance_.reset();
}

void Surface::keep_for_the_process() noexcept {
    // With the handle cleared, a later release() finds nothing to destroy. The instance reference
    // goes too, so another owner must keep the instance alive.
    handle_ = VK_NULL_HANDLE;
    instance_.reset();
}

bool Surface::supports_present(VkPhysicalDevice gpu, uint32_t family) const {
    if (fns().vkGetPhysicalDeviceSurfaceSupportKHR == nullptr) {
        return false;
    }
    VkBool32 supported = VK_FALSE;
    VkResult result = fns().vkGetPhysicalDeviceSurfaceSupportKHR(gpu, family, handle_, &supported);
    return result == VK_SUCCESS && supported == VK_TRUE;
}

void set_headless_surface(bool headless) {
    g_headless_surface.store(headless);
}

bool headless_surface() {
    return g_headless_surface.load();
}

std::array<const char*, 2> headless_instance_extensions() {
    return {"VK_KHR_surface", "VK_EXT_headless_surface"};
}

std::array<const char*, 2> window_instance_extensions() {
#if defined(_WIN32)
    return {"VK_KHR_surface", "VK_KHR_win32_surface"};
#else
    return {"VK_KHR_surface", "VK_KHR_xlib_surface"};
#endif
}

util::Result<Surface> create_surface(std::shared_ptr<const Instance> instance,
                                     const platform::WindowHandleSource& source, bool headless) {
    // The source is not consulted for a headless surface. Creation only borrows the instance,
    // which is moved into the Surface afterwards.
    KTRY_ASSIGN(auto surface,
                headless ? create_headless(*instance) : create_window_surface(*instance, source));
    return Surface(std::move(instance), surface);
}

}  // namespace core::vulkan
