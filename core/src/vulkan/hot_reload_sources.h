#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::vulkan {

enum class ShaderFileKind {
    Stage,    // .vert, .frag, .comp: compiled
    Include,  // .glsl, .inc, .h: only watched
};

std::optional<ShaderFileKind> shader_file_kind(const std::filesystem::path& file);

// The shader files directly inside each folder (no subfolders), folder by folder in list
// order, within a folder in directory-listing order. Unreadable folders add nothing.
std::vector<std::filesystem::path> list_shader_sources(
    const std::vector<std::filesystem::path>& folders);

// The name of a quoted #include on one line (leading white space allowed), or nothing.
std::optional<std::string> include_name(std::string_view line);

// Appends to `found`, recursively, every file that `file` includes. An include is looked up
// beside the including file first, then in each folder in order; a name found nowhere is
// ignored. Paths are canonical where possible. A file already in `found` is not scanned
// again, which ends include cycles.
void scan_shader_includes(const std::filesystem::path& file,
                          const std::vector<std::filesystem::path>& folders,
                          std::vector<std::filesystem::path>& found);

}  // namespace core::vulkan
