#pragma once

#include <filesystem>
#include <string_view>

#include "scenes/scene_kind.h"

namespace drelvane {

// "config.txt" in the data directory: the Debug name of the selected scene, no line end.
std::filesystem::path config_path();

// A slug or a Debug name (exact case) with any white space around it; PlasmaRing for
// anything else.
SceneKind parse_config_scene(std::string_view text);

// The selected scene; PlasmaRing when the file is missing, unreadable or names no scene.
// Never logs.
SceneKind read_config_scene();
SceneKind read_config_scene(const std::filesystem::path& path);

// Replaces the file in one step, so a desktop-host child never reads a part of it, and logs
// the outcome.
void save_config_scene(SceneKind kind);
void save_config_scene(SceneKind kind, const std::filesystem::path& path);

}  // namespace drelvane
