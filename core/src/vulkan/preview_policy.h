#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "vulkan/render_object.h"
#include "vulkan/render_objects.h"

namespace core::vulkan {

// What decides whether one preview is re-drawn this frame.
struct PreviewDrawInputs {
    std::uint64_t id = 0;
    std::uint8_t render_count = 0;
    bool scrolling = false;
    std::size_t spec_count = 0;
    std::uint64_t frame_counter = 0;
    std::array<float, 4> rect{};
    std::array<float, 4> clip{};
};

// A preview is drawn until it has been drawn twice while ready; after that not while the
// grid scrolls, with several previews only on every other frame (alternating by id), and
// only while some of it is inside its clip.
bool preview_should_draw(const PreviewDrawInputs& in);

// A drawn preview's count after the frame: one more (up to 255) when ready, else 0.
std::uint8_t next_render_count(std::uint8_t render_count, bool ready);

// Whether preview `id` shows everything it will: nothing of it waits for creation, and at
// least two of its objects have a built pipeline. `objects` is null when its lock is poisoned,
// which counts as not ready.
bool preview_objects_ready(std::uint64_t id, const RenderObjectMap* objects,
                           const PendingObjects& pending_objects,
                           const PendingTextures& pending_textures,
                           const std::function<bool(const std::string&)>& has_pipeline);

}  // namespace core::vulkan
