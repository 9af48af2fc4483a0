#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace core::platform {

// Environment variables of this process. Names are ASCII; values are UTF-8 text (Windows
// converts from UTF-16). An empty value is still a set variable.
std::optional<std::string> env_var(std::string_view name);

// The value as a path, without a detour through UTF-8 (Windows keeps every UTF-16 unit).
std::optional<std::filesystem::path> env_path(std::string_view name);

void set_env_var(std::string_view name, std::string_view value);
void unset_env_var(std::string_view name);

}  // namespace core::platform
