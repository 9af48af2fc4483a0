#pragma once

#include "util/result.h"

#include <filesystem>

namespace core::platform {

// The full path of the running executable.
util::Result<std::filesystem::path> executable_path();

}  // namespace core::platform
