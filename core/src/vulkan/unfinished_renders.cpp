#include "vulkan/unfinished_renders.h"

#include <utility>

namespace core::vulkan {

UnfinishedRenders::~UnfinishedRenders() {
    (void)wait_all();
}

void UnfinishedRenders::keep(Render render) {
    renders_.push_back(std::move(render));
}

util::Result<void> UnfinishedRenders::wait_all() {
    for (const Render& render : renders_) {
        KTRY(render.drawn.fence().wait());
        // The whole draw counts as a wait: later bounds grow with what this device needs.
        render.drawn.fence().device().note_fence_wait(std::chrono::steady_clock::now() -
                                                      render.submitted);
    }
    renders_.clear();
    return util::Ok();
}

}  // namespace core::vulkan
