/*
 * Finds the per-user data and temporary directories, and joins a name to a given temporary
 * directory without creating anything on disk.
 */
#include "platform/folders.h"

#include "platform/environment.h"
#include "platform/path_text.h"

#include <windows.h>

#include <string>

namespace core::platform {

namespace fs = std::filesystem;

std::optional<fs::path> local_app_data_dir() {
    if (auto dir = env_path("LOCALAPPDATA"); dir && !dir->empty()) {
        return *dir;
    }
    return std::nullopt;
}

fs::path temp_dir() {
    std::wstring buffer(MAX_PATH + 1, L'\0');
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    // 0 means the call failed; a length above the buffer's 261 units is the size it would have
    // needed, so the buffer holds no path.
    if (length == 0 || length > buffer.size()) {
        return fs::path(L"C:\\Windows\\Temp");
    }
    buffer.resize(length);
    return fs::path(std::move(buffer));
}

PrivateDirFallbacks private_dir_fallbacks() {
    return {};
}

std::optional<fs::path> private_temp_dir(const fs::path& temp, std::string_view name,
                                         const PrivateDirFallbacks&) {
    return temp / path_from_utf8(name);
}

}  // namespace core::platform
