#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace core::platform {

// "{what} {path}: {the system's message for code}", the form of every file error here; code is
// a GetLastError value.
util::Error os_error(std::string_view what, const std::filesystem::path& path, std::uint32_t code);

}  // namespace core::platform
