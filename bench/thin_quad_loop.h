#pragma once

// The least a program needs to show one full-window fragment shader with Vulkan: one pipeline,
// one quad, its two uniform blocks, a swapchain and its frames in flight. No engine: the yard
// stick the engine's cost per frame is measured against.

#include <cstdint>
#include <memory>
#include <span>

namespace bench {

struct ThinLoopShaders {
    std::span<const std::uint8_t> vertex;    // the scene quad's
    std::span<const std::uint8_t> fragment;  // the scene's own
};

// What the engine's frame adds to the least one, to see what each part costs: a depth
// attachment cleared every frame, and drawing into a target of its own (cleared) that is then
// blitted to the swapchain image with the barriers around the blit.
struct ThinLoopOptions {
    bool depth = false;
    bool offscreen = false;
    bool fifo = false;  // present as a desktop-host child does, on the vertical blank
};

// Writes the object block (the bytes after the model matrix) for one frame at `time`.
using ObjectBlockWriter = void (*)(std::uint8_t* bytes, float width, float height, float time);

class ThinQuadLoop {
  public:
    // `display` is an Xlib Display*, `window` the window's id; throws std::runtime_error when a
    // step fails.
    ThinQuadLoop(void* display, unsigned long window, std::uint32_t width, std::uint32_t height,
                 const ThinLoopShaders& shaders, ObjectBlockWriter write_block,
                 std::uint32_t block_size, ThinLoopOptions options = {});
    ~ThinQuadLoop();
    ThinQuadLoop(const ThinQuadLoop&) = delete;
    ThinQuadLoop& operator=(const ThinQuadLoop&) = delete;

    // Waits for the oldest frame in flight, then records, submits and presents one more.
    void frame(float time);

  private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace bench
