/*
 * Keeps a command line in the current user's Run key, which Windows starts at login. One function
 * writes the entry, one deletes it and one reads it back, all finding it by name under the same
 * key. Text is UTF-8 outside and UTF-16 in the registry.
 */
#include "platform/autostart.h"

#include "platform/win32/error_text.h"
#include "platform/win32/wide_text.h"

#include <fmt/format.h>
#include <windows.h>

namespace core::platform {

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

}  // namespace

util::Result<void> set_autostart_entry(std::string_view name, const std::filesystem::path& program,
                                       const std::vector<std::string>& arguments) {
    // The quotes keep a path with spaces in one piece: C:\My Apps\a.exe is stored as "C:\My
    // Apps\a.exe".
    std::wstring data = L"\"" + program.wstring() + L"\"";
    for (const std::string& argument : arguments) {
        data += L" " + win32::to_wide(argument);
    }
    const std::wstring value = win32::to_wide(name);
    // The terminating NUL is part of the data.
    const LSTATUS status =
        ::RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, value.c_str(), REG_SZ, data.c_str(),
                          static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) {
        return util::Error::text(fmt::format(
            "Cannot write the login entry HKEY_CURRENT_USER\\{}\\{}: {}", win32::from_wide(kRunKey),
            name, win32::error_text(static_cast<std::uint32_t>(status))));
    }
    return util::Ok();
}

// The result is dropped, so removing an entry that does not exist is no error.
void remove_autostart_entry(std::string_view name) {
    (void)::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, win32::to_wide(name).c_str());
}

std::optional<std::string> autostart_command(std::string_view name) {
    const std::wstring value = win32::to_wide(name);
    DWORD size = 0;
    // This first call only asks for the size in bytes. A missing value and one that is not text,
    // such as a number, both read as no entry.
    if (::RegGetValueW(HKEY_CURRENT_USER, kRunKey, value.c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                       &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // Bytes become characters, plus one spare: 20 bytes give 11 characters, and the second call is
    // offered 22 bytes.
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    if (::RegGetValueW(HKEY_CURRENT_USER, kRunKey, value.c_str(), RRF_RT_REG_SZ, nullptr,
                       data.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // Cuts at the first NUL, which drops the stored terminator and the spare character.
    data.resize(wcsnlen(data.c_str(), data.size()));
    return win32::from_wide(data);
}

}  // namespace core::platform
