#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

namespace core::vulkan {

// How many frames a retired object waits before it is released: by then the frame slot that
// last drew it has been waited on.
inline constexpr std::uint64_t RELEASE_DELAY_FRAMES = 4;

// GPU objects that frames in flight may still use, each held from the frame it was retired
// at until the frame counter has moved RELEASE_DELAY_FRAMES past it. Replacing an object
// this way costs no wait for the device. Entries stay in retirement order, so the first one
// that is too young ends a release. Render thread only.
class ReleaseQueue {
  public:
    ReleaseQueue() = default;
    ReleaseQueue(ReleaseQueue&&) noexcept = default;
    ReleaseQueue& operator=(ReleaseQueue&&) noexcept = default;
    ReleaseQueue(const ReleaseQueue&) = delete;
    ReleaseQueue& operator=(const ReleaseQueue&) = delete;
    ~ReleaseQueue() { clear(); }

    // Holds `object` (any movable value; its destructor is the release) from `frame` on.
    template <class T>
    void retire(std::uint64_t frame, T object) {
        entries_.push_back({frame, std::make_shared<T>(std::move(object))});
    }

    // Releases, oldest first, the entries whose delay has passed at `frame_counter`.
    void release_due(std::uint64_t frame_counter);
    // Releases everything (teardown, once the device is idle).
    void clear();

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // The frame the oldest entry was retired at.
    std::optional<std::uint64_t> oldest_frame() const;

  private:
    struct Entry {
        std::uint64_t retired_at = 0;
        std::shared_ptr<void> object;
    };

    std::deque<Entry> entries_;
};

}  // namespace core::vulkan
