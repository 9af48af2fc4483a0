#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace core::platform {

// A path as UTF-8 text for logs and messages; what cannot be decoded becomes U+FFFD.
std::string path_to_utf8(const std::filesystem::path& path);

// A path from UTF-8 text.
std::filesystem::path path_from_utf8(std::string_view text);

}  // namespace core::platform
