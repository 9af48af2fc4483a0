#pragma once

#include "util/result.h"
#include "vulkan/offscreen_scene.h"
#include "vulkan/one_time_commands.h"
#include "vulkan/records/offscreen_scene_desc.h"

#include <chrono>
#include <cstddef>
#include <vector>

namespace core::vulkan {

// Offscreen renders whose draw outlived its wait, as a huge one does on a slow device. Each
// keeps what its work uses until its fence is seen signalled, so the render can be given up
// while the device goes on. The queue runs them before anything submitted later. Render
// thread only.
class UnfinishedRenders {
  public:
    struct Render {
        OffscreenScene scene;
        TextureMap textures;  // sampled through the scene's sets
        std::chrono::steady_clock::time_point submitted;
        SubmittedCommands drawn;  // last, so that it goes first
    };

    UnfinishedRenders() = default;
    UnfinishedRenders(const UnfinishedRenders&) = delete;
    UnfinishedRenders& operator=(const UnfinishedRenders&) = delete;
    ~UnfinishedRenders();

    void keep(Render render);
    // Waits for each, at most the device's fence-wait bound each, and releases them all once
    // every one has ended. Past a bound the device counts as stalled, the error says so and
    // the renders stay for the process's life.
    util::Result<void> wait_all();
    std::size_t size() const { return renders_.size(); }

  private:
    std::vector<Render> renders_;
};

}  // namespace core::vulkan
