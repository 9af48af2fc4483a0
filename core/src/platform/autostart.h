#pragma once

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
// $XDG_CONFIG_HOME (~/.config when that is unset or not absolute). Every error is ignored:
// the entry then stays as it was.
void set_autostart_entry(std::string_view name, const std::filesystem::path& program,
                         const std::vector<std::string>& arguments);
void remove_autostart_entry(std::string_view name);

// The command the entry runs, as stored (the registry value; the desktop entry's Exec line,
// still quoted); absent when there is no entry.
std::optional<std::string> autostart_command(std::string_view name);

}  // namespace core::platform
