#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace core::vulkan {

// The folders a KORVEL_HOT_SHADERS value names, before any is checked: absent (hot reload
// off) when the variable is unset or not valid UTF-8; `development` for an empty value or
// "1"; otherwise the value split at every ':' (also on Windows, so "C:\x" is "C" and "\x"),
// empty pieces included.
std::optional<std::vector<std::filesystem::path>> hot_shader_folder_candidates(
    const std::optional<std::string>& setting,
    const std::vector<std::filesystem::path>& development);

// The candidates that exist as directories now, in their order.
std::vector<std::filesystem::path> existing_folders(
    const std::vector<std::filesystem::path>& candidates);

// The shader folders of the source tree this program was built from: core/shader,
// app/shader, terrain/shader and lab/shader.
std::vector<std::filesystem::path> development_shader_folders();
std::vector<std::filesystem::path> development_shader_folders(
    const std::filesystem::path& source_tree);

// The compiled form of a stage source, whose bytes the running pipelines use. The build
// keeps the SPIR-V it embeds out of the source tree, under `compiled_root` with the source's
// path relative to `source_tree` plus ".spv"; a source outside the tree has its compiled file
// beside it (source path + ".spv").
std::filesystem::path compiled_spirv_path(const std::filesystem::path& source,
                                          const std::filesystem::path& source_tree,
                                          const std::filesystem::path& compiled_root);
// The same for the tree and build this program came from.
std::filesystem::path compiled_spirv_path(const std::filesystem::path& source);

}  // namespace core::vulkan
