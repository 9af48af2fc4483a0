/*
 * Keeps the selected scene as a name in a small text file. Reading trims the text and tries it as
 * a slug, then as a Debug name, and falls back to a fixed scene; saving writes the Debug name.
 */
#include "config_scene.h"

#include "platform/io.h"
#include "platform/path_text.h"
#include "text_file.h"
#include "text_trim.h"
#include "util/log.h"

namespace drelvane {

namespace {

constexpr const char* kTarget = "drelvane";

}  // namespace

std::filesystem::path config_path() {
    return core::platform::data_dir() / "config.txt";
}

SceneKind parse_config_scene(std::string_view text) {
    const std::string_view name = trim_white_space(text);
    if (auto kind = from_slug(name)) {
        return *kind;
    }
    // Saved files hold a Debug name, so this loop must keep recognising what save_config_scene
    // writes.
    for (SceneKind kind : picker_order()) {
        if (name == debug_name(kind)) {
            return kind;
        }
    }
    return SceneKind::PlasmaRing;
}

SceneKind read_config_scene() {
    return read_config_scene(config_path());
}

SceneKind read_config_scene(const std::filesystem::path& path) {
    const auto text = read_utf8_file(path);
    return text ? parse_config_scene(*text) : SceneKind::PlasmaRing;
}

void save_config_scene(SceneKind kind) {
    save_config_scene(kind, config_path());
}

void save_config_scene(SceneKind kind, const std::filesystem::path& path) {
    // A failed write is logged and not returned, so callers carry on without knowing.
    auto written = replace_file_text(path, debug_name(kind));
    if (written.ok()) {
        KLOG_INFO(kTarget, "Saved drelvane {} to {}", kind, core::platform::path_to_utf8(path));
    } else {
        KLOG_ERROR(kTarget, "Failed to save drelvane config: {}", written.error().description());
    }
}

}  // namespace drelvane
