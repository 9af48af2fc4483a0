#pragma once

#include "util/channel.h"

#include <cstdint>
#include <memory>
#include <span>

namespace core::vulkan {

// One captured frame as the consumer sees it: the bytes sit in the capture slot's mapped
// memory, not in a copy. Shared; when the last reference goes, the owner, which keeps the
// slot's memory mapped, is released first and then the slot index is sent back to the render
// thread (a closed channel is ignored). In that order the render thread can tell a slot that
// nothing uses any more from one a frame of an older context named the same.
struct CapturedFrame {
    CapturedFrame(util::Sender<std::uint64_t> return_channel, std::shared_ptr<const void> owner,
                  const std::uint8_t* data, std::uint64_t length, std::uint64_t slot)
        : return_channel_(std::move(return_channel)),
          owner_(std::move(owner)),
          data_(data),
          length_(length),
          slot_(slot) {}
    ~CapturedFrame() {
        owner_.reset();
        return_channel_.send(slot_);
    }
    CapturedFrame(const CapturedFrame&) = delete;
    CapturedFrame& operator=(const CapturedFrame&) = delete;

    const std::uint8_t* data() const { return data_; }
    std::uint64_t length() const { return length_; }
    std::uint64_t slot() const { return slot_; }
    std::span<const std::uint8_t> bytes() const {
        return {data_, static_cast<std::size_t>(length_)};
    }

  private:
    util::Sender<std::uint64_t> return_channel_;
    std::shared_ptr<const void> owner_;
    const std::uint8_t* data_;
    std::uint64_t length_;
    std::uint64_t slot_;
};

}  // namespace core::vulkan
