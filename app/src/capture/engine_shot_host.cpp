/*
 * Carries out screenshot steps on the running engine. A shot's scene is shown and prepared, then
 * rendered from a snapshot fitted to the image size, so the image need not match the window.
 * Rendering is a message to the render thread: render returns the partial file's path at once, and
 * the caller later passes that path to keep_image or discard_image. Only keep_image puts a file
 * under the final name.
 */
#include "capture/engine_shot_host.h"

#include <fmt/format.h>

#include <memory>
#include <system_error>
#include <utility>

#include "base/text/text_widget.h"
#include "base/ui_manager.h"
#include "capture/partial_file.h"
#include "capture/scene_copy.h"
#include "engine/engine_message.h"
#include "engine/message_hub.h"
#include "picker/picker_registry.h"
#include "picker/preview_page.h"
#include "platform/atomic_file.h"
#include "platform/path_text.h"
#include "platform/window.h"
#include "util/log.h"
#include "vulkan/font_atlas_texture.h"

namespace drelvane::capture {

namespace {

constexpr const char* kTarget = "drelvane::capture";

using core::engine::MessageTarget;
namespace msg = core::engine::msg;

}  // namespace

EngineShotHost::EngineShotHost(core::engine::Engine& engine, Spawn spawn, std::uint64_t page_scene,
                               bool picker_ready)
    : engine_(engine),
      spawn_(std::move(spawn)),
      page_scene_(page_scene),
      picker_ready_(picker_ready) {}

std::pair<float, float> EngineShotHost::window_size() const {
    const core::engine::Rect4 viewport = engine_.viewport();
    return {viewport[2], viewport[3]};
}

std::uint32_t EngineShotHost::max_image_size() const {
    return core::engine::read_shared(*engine_.shared)->max_image_size;
}

void EngineShotHost::resize_window(std::uint32_t width, std::uint32_t height) {
    // The size is sent as a message, not applied here. The scale is fixed at 1, where
    // restore_window passes the window's own; 3840x2160 gives a ratio of about 1.78.
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    engine_.hub->send(MessageTarget::Main, msg::Resize{w, h, w / h, 1.0f, 0.0f});
}

void EngineShotHost::restore_window() {
    const std::shared_ptr<core::platform::Window>& window = engine_.window();
    if (!window) {
        return;
    }
    const core::platform::PhysicalSize size = window->inner_size();
    // A window can report no area, for example while minimized; the ratio below would then divide
    // by zero.
    if (size.width == 0 || size.height == 0) {
        return;
    }
    const auto w = static_cast<float>(size.width);
    const auto h = static_cast<float>(size.height);
    engine_.hub->send(MessageTarget::Main,
                      msg::Resize{w, h, w / h, static_cast<float>(window->scale_factor()), 0.0f});
}

// Calls f with write access to the scene while the registry's read access is held. If the
// registry, the scene or the access is not to be had, f is not called and the caller is not told,
// so callers must not count on its effect.
template <class F>
void EngineShotHost::with_scene(std::uint64_t scene, F&& f) {
    auto registry = engine_.scenes->read();
    if (!registry) {
        return;
    }
    if (const core::engine::SharedScene shared = registry->find(scene)) {
        if (auto writable = shared->write()) {
            f(*writable);
        }
    }
}

void EngineShotHost::set_settings_page_visible(std::uint64_t scene, bool visible) {
    const std::optional<std::uint64_t> page = settings_page_of(scene);
    if (!page) {
        return;
    }
    with_scene(scene, [&](core::engine::Scene& writable) {
        // A scene without a UI manager is left alone; ui_manager is asked for only once one is
        // known to be there.
        if (core::base::find_ui_manager(writable) == nullptr) {
            return;
        }
        core::base::UiManager& ui = core::base::ui_manager(writable);
        if (const auto node = ui.nodes.find(*page); node != ui.nodes.end()) {
            node->second.visible = visible;
        }
    });
}

bool EngineShotHost::scene_exists(std::uint64_t scene) const {
    auto registry = engine_.scenes->read();
    return registry && registry->find(scene) != nullptr;
}

// Gives the scene the shot is taken from and makes it the active one. Picker shots reuse the
// existing page, while the other kinds create a scene on each call. None means nothing was shown
// and the active scene was not changed.
std::optional<std::uint64_t> EngineShotHost::show(const Shot& shot) {
    std::optional<std::uint64_t> scene;
    switch (shot.kind) {
        case ShotKind::Grid:
        case ShotKind::GridScrolled:
        case ShotKind::Settings:
            // An id of 0 stands for no page, and an id alone is not enough: the scene must still
            // be in the registry.
            if (page_scene_ != 0 && scene_exists(page_scene_)) {
                scene = page_scene_;
            } else {
                KLOG_ERROR(kTarget, "The picker page is not built; there is no {} to show.",
                           ui_shot_name(shot));
            }
            break;
        case ShotKind::Scene:
            // The shot's value indexes picker_order(), so it is checked against the scene count
            // first.
            if (shot.value < kSceneCount) {
                scene = spawn_(engine_, picker_order()[static_cast<std::size_t>(shot.value)]);
            }
            break;
        case ShotKind::PreviewPage:
            if (shot.value < kSceneCount) {
                scene = create_preview_page(
                            engine_, picker_order()[static_cast<std::size_t>(shot.value)], true)
                            .scene;
            }
            break;
    }
    if (scene) {
        engine_.hub->send(MessageTarget::Main, msg::ActiveScenes{{*scene}});
    }
    return scene;
}

void EngineShotHost::prepare(const Shot& shot, std::uint64_t scene, std::uint32_t width,
                             std::uint32_t height) {
    // Each picker shot sets the page up for itself: a grid shot after a settings shot of the
    // set before shows the grid, not the settings page left open.
    switch (shot.kind) {
        case ShotKind::Grid:
        case ShotKind::GridScrolled:
            set_settings_page_visible(scene, false);
            with_scene(scene, [&](core::engine::Scene& page) {
                scroll_containers(*engine_.hub, page, shot.kind == ShotKind::GridScrolled);
            });
            break;
        case ShotKind::Settings:
            set_settings_page_visible(scene, true);
            break;
        case ShotKind::Scene:
        case ShotKind::PreviewPage:
            break;
    }
    // Laid out once and dropped: what the first layout at this size starts settles meanwhile.
    (void)fitted_copy(scene, width, height);
}

// Fits and lays out a snapshot, leaving the engine's own scene at the window's size. Gives none
// when the scene cannot be copied.
std::optional<core::engine::SceneSnapshot> EngineShotHost::fitted_copy(std::uint64_t scene,
                                                                       std::uint32_t width,
                                                                       std::uint32_t height) const {
    std::optional<core::engine::SceneSnapshot> copy = snapshot_scene(engine_, scene);
    // Two tests: whether there is a snapshot at all, and whether the one returned holds a scene.
    if (!copy || !*copy) {
        return std::nullopt;
    }
    const auto [window_width, window_height] = window_size();
    // Fitting from the window's size to the image's comes before the layout, which has to work
    // with the new size.
    fit_scene_copy(**copy, window_width, window_height, width, height);
    layout_scene_copy(*engine_.hub, **copy);
    return copy;
}

// A returned path means the request was sent, not that the image exists.
std::optional<std::filesystem::path> EngineShotHost::render(std::uint64_t scene,
                                                            const std::filesystem::path& path,
                                                            std::uint32_t width,
                                                            std::uint32_t height,
                                                            bool without_alpha) {
    // Copied before any file is touched, so a failure here leaves the output directory as it was.
    std::optional<core::engine::SceneSnapshot> copy = fitted_copy(scene, width, height);
    if (!copy) {
        return std::nullopt;
    }
    if (auto atlas = core::vulkan::font_atlas_texture()) {
        (*copy)->textures[core::base::kFontAtlasTextureName] = std::move(atlas);
    }
    std::error_code ignored;
    // Errors are dropped because they show later: without a directory no image appears, and
    // keep_image reports that.
    std::filesystem::create_directories(path.parent_path(), ignored);
    remove_stale_partials(path.parent_path());
    // Rendering goes to a partial name, so an earlier image at `path` survives until the new one
    // is complete.
    std::filesystem::path rendered = partial_path_for(path);
    // Whatever is there is not this shot's image.
    std::filesystem::remove(rendered, ignored);
    msg::CaptureScene request;
    // The snapshot is moved into the request, so `copy` must not be used after this.
    request.scene = std::move(*copy);
    request.output_path = rendered;
    request.rect = {0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)};
    request.save_rgb = without_alpha;
    engine_.hub->send(MessageTarget::Render, std::move(request));
    return rendered;
}

// Moves a finished render to its final name, or removes it and says why not. Call it only once the
// render thread is done with the file, since a half-written file also has a size above 0.
core::util::Result<void> EngineShotHost::keep_image(const std::filesystem::path& rendered,
                                                    const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(rendered, error);
    core::util::Result<void> kept = core::util::Error::text("the image was not written");
    // Both tests are needed: on an error file_size gives the largest value, which would pass as a
    // size, and an empty file raises no error.
    if (!error && size > 0) {
        kept = core::platform::replace_file(rendered, path);
    }
    if (kept.ok()) {
        return kept;
    }
    discard_image(rendered);
    // The message adds that an older image is still there, so it is not mistaken for this run's
    // result.
    if (std::filesystem::exists(path, error)) {
        return core::util::Error::text(fmt::format("{}; the earlier {} is left as it was",
                                                   kept.error().message(),
                                                   core::platform::path_to_utf8(path)));
    }
    return kept;
}

// A file that was never written is no error here, so this can be called for a shot whose render
// did not happen.
void EngineShotHost::discard_image(const std::filesystem::path& rendered) {
    std::error_code ignored;
    std::filesystem::remove(rendered, ignored);
}

}  // namespace drelvane::capture
