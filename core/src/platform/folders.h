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

// Where a per-user folder goes on Linux when its name in the shared temporary folder is taken
// by someone else: places only this user can write, the same for every process of the user.
struct PrivateDirFallbacks {
    std::optional<std::filesystem::path> account_home;  // the user database's home
    std::optional<std::filesystem::path> runtime_dir;   // XDG_RUNTIME_DIR
};
// Read from the process (Windows: none).
PrivateDirFallbacks private_dir_fallbacks();

// A folder named after `name` for this user, inside the shared temporary folder `temp`.
// Windows: temp/name, neither created nor tested. Linux: temp/name-<uid>, created with mode
// 0700. A folder there that is not a real directory owned by this user is refused (the reason
// is written to standard error) and the same name is taken in the fallbacks in their order,
// <home>/.local/share/name when the home is this user's directory, then <runtime>/name when
// the runtime folder is this user's and private, each checked the same way. Absent when
// every place is refused.
std::optional<std::filesystem::path> private_temp_dir(const std::filesystem::path& temp,
                                                      std::string_view name,
                                                      const PrivateDirFallbacks& fallbacks = {});

}  // namespace core::platform
