#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace core::base {

// The bytes as UTF-8; every ill-formed sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// ["a/x.vert", "b\\y.glsl"]: each path in double quotes with " and \ escaped, for log lines.
std::string quoted_path_list(const std::vector<std::filesystem::path>& paths);

}  // namespace core::base
