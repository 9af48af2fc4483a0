#pragma once

#include "util/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::platform {

// The per-user entry, called `name`, that starts `program` with `arguments` at every login.
// Windows: the REG_SZ value `name` under HKEY_CURRENT_USER's
// "Software\Microsoft\Windows\CurrentVersion\Run", holding the quoted program path and the
// arguments. Linux: the XDG desktop entry "<name>.desktop" in the "autostart" folder of
// $XDG_CONFIG_HOME (~/.config when that is unset or not absolute). When it cannot be written
// the entry stays as it was, and the error names where it goes and why it could not go there.
util::Result<void> set_autostart_entry(std::string_view name, const std::filesystem::path& program,
                                       const std::vector<std::string>& arguments);
// Errors are ignored.
void remove_autostart_entry(std::string_view name);

// The command the entry runs, as stored (the registry value; the desktop entry's Exec line,
// still quoted); absent when there is no entry.
std::optional<std::string> autostart_command(std::string_view name);

}  // namespace core::platform
