#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "capture/shot_host.h"
#include "engine/engine.h"
#include "scenes/scene_kind.h"

namespace drelvane::capture {

// The screenshot driver's requests carried out on a running engine, for the length of one
// message. `page_scene` is the picker page's engine scene (0 while there is none).
class EngineShotHost final : public ShotHost {
  public:
    // `spawn` builds the scene into the engine and gives its id.
    using Spawn = std::function<std::uint64_t(core::engine::Engine&, SceneKind)>;

    EngineShotHost(core::engine::Engine& engine, Spawn spawn, std::uint64_t page_scene,
                   bool picker_ready);

    std::pair<float, float> window_size() const override;
    std::uint32_t max_image_size() const override;
    bool picker_ready() const override { return picker_ready_; }
    void resize_window(std::uint32_t width, std::uint32_t height) override;
    void restore_window() override;
    std::optional<std::uint64_t> show(const Shot& shot) override;
    void prepare(const Shot& shot, std::uint64_t scene, std::uint32_t width,
                 std::uint32_t height) override;
    std::optional<std::filesystem::path> render(std::uint64_t scene,
                                                const std::filesystem::path& path,
                                                std::uint32_t width, std::uint32_t height,
                                                bool without_alpha) override;
    core::util::Result<void> keep_image(const std::filesystem::path& rendered,
                                        const std::filesystem::path& path) override;
    void discard_image(const std::filesystem::path& rendered) override;

  private:
    // A copy of the scene fitted to the image and laid out; none when the scene is gone.
    std::optional<core::engine::SceneSnapshot> fitted_copy(std::uint64_t scene, std::uint32_t width,
                                                           std::uint32_t height) const;
    bool scene_exists(std::uint64_t scene) const;
    // f(scene) under the registry's read lock and the scene's write lock.
    template <class F>
    void with_scene(std::uint64_t scene, F&& f);
    // The picker's settings page on the live page scene.
    void set_settings_page_visible(std::uint64_t scene, bool visible);

    core::engine::Engine& engine_;
    Spawn spawn_;
    std::uint64_t page_scene_ = 0;
    bool picker_ready_ = false;
};

}  // namespace drelvane::capture
