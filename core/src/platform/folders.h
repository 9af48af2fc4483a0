#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace core::platform {

// The per-user folder for local application data: LOCALAPPDATA on Windows, $XDG_DATA_HOME or
// ~/.local/share on Linux. Absent when the environment names none.
std::optional<std::filesystem::path> local_app_data_dir();

// The system's temporary folder.
std::filesystem::path temp_dir();

// A folder named after `name` inside the shared temporary folder `temp`, for this user.
// Windows: temp/name, neither created nor tested. Linux: temp/name-<uid>, created with mode
// 0700; a folder there that is not a real directory owned by this user is refused and a fresh
// private folder is made in its place (the reason is written to standard error).
std::filesystem::path private_temp_dir(const std::filesystem::path& temp, std::string_view name);

}  // namespace core::platform
