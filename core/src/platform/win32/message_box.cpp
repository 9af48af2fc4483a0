/*
 * Shows UTF-8 text in an error box that has no owner window, and returns only once the user has
 * closed it.
 */
#include "platform/message_box.h"

#include "platform/win32/wide_text.h"

#include <windows.h>

namespace core::platform {

void show_error_box(std::string_view caption, std::string_view text) {
    const std::wstring wide_text = win32::to_wide(text);
    const std::wstring wide_caption = win32::to_wide(caption);
    ::MessageBoxW(nullptr, wide_text.c_str(), wide_caption.c_str(), MB_ICONERROR | MB_OK);
}

}  // namespace core::platform
