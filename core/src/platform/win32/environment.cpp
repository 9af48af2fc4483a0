#include "platform/environment.h"

#include "platform/win32/wide_text.h"

#include <windows.h>

#include <cstdlib>

namespace core::platform {

namespace {

std::optional<std::wstring> read(std::string_view name) {
    const std::wstring wide_name = win32::to_wide(name);
    // The size asked for counts the terminator, so only a missing variable gives 0.
    DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    while (size != 0) {
        std::wstring value(size, L'\0');
        const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
        if (length < size) {
            value.resize(length);
            return value;
        }
        size = length;  // it grew in between
    }
    return std::nullopt;
}

// The C runtime keeps its own copy for getenv; keep it in step where it can hold the value
// (it cannot hold an empty one).
void update_crt(const std::wstring& name, const std::wstring& value) {
    std::wstring entry = name + L"=" + value;
    ::_wputenv(entry.c_str());
}

}  // namespace

std::optional<std::string> env_var(std::string_view name) {
    auto value = read(name);
    if (!value) {
        return std::nullopt;
    }
    return win32::from_wide(*value);
}

std::optional<std::filesystem::path> env_path(std::string_view name) {
    auto value = read(name);
    if (!value) {
        return std::nullopt;
    }
    return std::filesystem::path(std::move(*value));
}

void set_env_var(std::string_view name, std::string_view value) {
    const std::wstring wide_name = win32::to_wide(name);
    const std::wstring wide_value = win32::to_wide(value);
    update_crt(wide_name, wide_value);
    ::SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str());
}

void unset_env_var(std::string_view name) {
    const std::wstring wide_name = win32::to_wide(name);
    update_crt(wide_name, L"");
    ::SetEnvironmentVariableW(wide_name.c_str(), nullptr);
}

}  // namespace core::platform
