/*
 * Reads the user's light or dark setting for apps from the registry; a failed read gives an empty
 * result, and any nonzero value means light.
 */
#include "platform/win32/win32_theme.h"

#include <windows.h>

namespace core::platform {

std::optional<Theme> read_system_theme() {
    DWORD light = 0;
    DWORD size = sizeof(light);
    const LSTATUS status = RegGetValueW(
        HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    if (status != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return light != 0 ? Theme::Light : Theme::Dark;
}

}  // namespace core::platform
