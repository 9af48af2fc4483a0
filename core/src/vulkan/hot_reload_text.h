#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace core::vulkan {

// ["a/x.vert", "b\\y.glsl"]: each path in double quotes with " and \ escaped, for log lines.
std::string quoted_path_list(const std::vector<std::filesystem::path>& paths);

}  // namespace core::vulkan
