#pragma once

#include <cerrno>
#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace core::platform {

// "{what} {path}: {the system's message for code}", the form of every file error here.
util::Error os_error(std::string_view what, const std::filesystem::path& path, int code = errno);

}  // namespace core::platform
