#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_message.h"
#include "engine/font_atlas_render.h"
#include "platform/window_handle_source.h"
#include "util/rw_lock.h"

namespace core::engine {

// (x, y, width, height) in window pixels, origin top left; insets are (left, top, right, bottom).
using Rect4 = std::array<float, 4>;

// State that the main, update and render threads read and write, always behind one
// read-write lock (EngineSharedLock) and only for short sections.
struct EngineShared {
    std::shared_ptr<const platform::WindowHandleSource> window_source;  // null until Init
    Rect4 viewport{};
    Rect4 ui_viewport{};
    Rect4 scene_viewport{};
    Rect4 render_rect{};
    Rect4 insets{};
    std::int32_t frame_limit_mode = 0;  // 0 automatic, 1 capped
    float fps_cap = 0.0f;
    std::vector<std::uint64_t> active_scene_ids;  // drawing order, bottom first
    // 0 until the first resize, so that the first one always applies.
    float render_divider = 0.0f;
    float aspect = 16.0f / 9.0f;
    float scale_factor = 1.0f;
    float rotation = 0.0f;  // quarter turns of the display
    float scene_frame_rate = 60.0f;
    // The longest image side the render device takes (2D images and framebuffers); 0 until a
    // context exists.
    std::uint32_t max_image_size = 0;
    std::optional<std::pair<float, float>> pointer;  // window pixels relative to the viewport
    FontAtlasSceneSource font_atlas_scene;           // empty: no atlas is rendered
    bool paused = false;
    bool render_ready = false;
    bool frame_capture = false;
    bool has_scene = false;
    // Why the engine cannot go on (no graphics device, say): the render thread sets it before
    // it shuts the engine down, and Engine::run then fails with it.
    std::optional<std::string> failure;

    // The viewport fields as the message every thread lays out by.
    msg::ViewportChanged snapshot() const;
};

using EngineSharedLock = util::RwLock<EngineShared>;
using SharedEngineState = std::shared_ptr<EngineSharedLock>;

SharedEngineState make_engine_shared();

// A poisoned lock means a thread died half-way through a change; outside the few setters that
// may skip their write, there is no safe way on, so these stop the calling thread.
EngineSharedLock::ReadGuard read_shared(const EngineSharedLock& lock);
EngineSharedLock::WriteGuard write_shared(EngineSharedLock& lock);

// Nearest integer with ties to even, per component. Values beyond 2^23 are integers already
// (and infinities and NaN have none), so they pass through unchanged.
float round_half_even(float value);
Rect4 round_rect(const Rect4& rect);

}  // namespace core::engine
