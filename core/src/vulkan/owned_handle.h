/*
 * Ties a Vulkan handle to a shared reference to its device, so that the device is still there when
 * the handle is destroyed. The destructor and move assignment both go through reset(), and a move
 * empties its source, so one holder at most makes the destroy call.
 */
#pragma once

#include <vulkan/vulkan_core.h>

#include "vulkan/device.h"

#include <memory>
#include <utility>

namespace core::vulkan {

// One Vulkan handle made from a device, destroyed with the device function `Destroy` when
// released; the device reference goes after the handle. Move-only.
template <class Handle, auto Destroy>
class OwnedHandle {
  public:
    OwnedHandle() = default;
    OwnedHandle(std::shared_ptr<Device> device, Handle handle)
        : device_(std::move(device)), handle_(handle) {}
    ~OwnedHandle() { reset(); }

    OwnedHandle(OwnedHandle&& other) noexcept
        : device_(std::move(other.device_)), handle_(std::exchange(other.handle_, Handle{})) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            reset();
            device_ = std::move(other.device_);
            handle_ = std::exchange(other.handle_, Handle{});
        }
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    Handle handle() const { return handle_; }
    // Needs a holder that has a device: after a move or reset() there is none to dereference.
    const Device& device() const { return *device_; }
    const std::shared_ptr<Device>& shared_device() const { return device_; }

    void reset() noexcept {
        // When the device may not destroy, the handle is dropped without a destroy call.
        if (handle_ != Handle{} && device_ != nullptr && device_->may_destroy()) {
            (device_->fns().*Destroy)(device_->handle(), handle_, nullptr);
        }
        handle_ = Handle{};
        device_.reset();
    }

  private:
    std::shared_ptr<Device> device_;
    Handle handle_{};
};

}  // namespace core::vulkan
