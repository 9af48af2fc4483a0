/*
 * Manages a program's login entry, a .desktop file in the user's autostart folder. Setting,
 * removing and reading all find the file through entry_location, so they agree on the path as long
 * as XDG_CONFIG_HOME and HOME stay the same. Setting reports why it failed, while removing ignores
 * errors and reading returns absent. The command read back is the raw Exec text, with its quoting
 * and escapes still in place.
 */
#include "platform/autostart.h"

#include "platform/atomic_file.h"
#include "platform/environment.h"
#include "platform/path_text.h"

#include <fmt/format.h>

#include <cstddef>
#include <fstream>
#include <span>
#include <sstream>

namespace core::platform {

namespace fs = std::filesystem;

namespace {

fs::path entry_file(std::string_view name) {
    return fs::path("autostart") / (std::string(name) + ".desktop");
}

// Where the entry goes, or why there is no such place.
util::Result<fs::path> entry_location(std::string_view name) {
    const auto xdg = env_path("XDG_CONFIG_HOME");
    // A relative or empty XDG_CONFIG_HOME is passed over in favour of HOME; with HOME=/home/u and
    // the name "app" the entry is /home/u/.config/autostart/app.desktop.
    if (xdg && xdg->is_absolute()) {
        return *xdg / entry_file(name);
    }
    if (auto home = env_path("HOME"); home && !home->empty()) {
        return *home / ".config" / entry_file(name);
    }
    const std::string why =
        xdg && !xdg->empty()
            ? fmt::format("XDG_CONFIG_HOME ({}) is not an absolute path and HOME is not set",
                          path_to_utf8(*xdg))
            : std::string("neither XDG_CONFIG_HOME nor HOME is set");
    return util::Error::text(
        fmt::format("No folder for the login entry {}: {}", path_to_utf8(entry_file(name)), why));
}

// Drops the reason, for callers that treat having no location like having no entry.
std::optional<fs::path> entry_path(std::string_view name) {
    auto location = entry_location(name);
    return location.ok() ? std::optional(std::move(*location)) : std::nullopt;
}

// One argument of an Exec line: always quoted, with the characters the quoting reserves
// escaped, then every backslash doubled for the string rules of the file itself and every
// percent sign doubled for the field codes.
std::string exec_argument(std::string_view text) {
    // First pass, the quoting: a$b becomes "a\$b" with the quotes included.
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    // Second pass, over the quoted text, so the backslashes just added are doubled too: "a\$b"
    // becomes "a\\$b", and a single backslash in the argument ends up as four. The passes cannot
    // be swapped, or the quoting would escape the doubled backslashes again.
    std::string escaped;
    for (char c : quoted) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '%') {
            escaped += "%%";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

bool is_plain_word(std::string_view text) {
    // An empty argument must be quoted, or it would vanish from the command line.
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '/' ||
                           c == '=';
        if (!plain) {
            return false;
        }
    }
    return true;
}

}  // namespace

util::Result<void> set_autostart_entry(std::string_view name, const fs::path& program,
                                       const std::vector<std::string>& arguments) {
    KTRY_ASSIGN(const fs::path path, entry_location(name));
    std::string exec = exec_argument(program.string());
    for (const std::string& argument : arguments) {
        exec += ' ';
        // Words such as --mode=fast stay bare; one with a space, a percent sign or a non-ASCII
        // byte goes through exec_argument.
        exec += is_plain_word(argument) ? argument : exec_argument(argument);
    }
    std::string text = "[Desktop Entry]\nType=Application\nName=";
    text += name;
    text += "\nExec=" + exec + "\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
    std::error_code ec;
    // On a fresh account the autostart folder may not exist yet; an existing one is no error.
    fs::create_directories(path.parent_path(), ec);
    if (ec) {
        return util::Error::text(fmt::format("Cannot create the folder {} for the login entry: {}",
                                             path_to_utf8(path.parent_path()), ec.message()));
    }
    return write_file_atomically(path,
                                 std::as_bytes(std::span<const char>(text.data(), text.size())));
}

void remove_autostart_entry(std::string_view name) {
    if (const auto path = entry_path(name)) {
        std::error_code ignored;
        fs::remove(*path, ignored);
    }
}

std::optional<std::string> autostart_command(std::string_view name) {
    const auto path = entry_path(name);
    if (!path) {
        return std::nullopt;
    }
    std::ifstream in(*path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    for (std::string line; std::getline(in, line);) {
        // Matches only at the start of a line, and the first match wins; 5 is the length of
        // "Exec=".
        if (line.rfind("Exec=", 0) == 0) {
            return line.substr(5);
        }
    }
    return std::nullopt;
}

}  // namespace core::platform
