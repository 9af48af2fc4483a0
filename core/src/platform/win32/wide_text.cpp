/*
 * Converts text by way of char16_t strings, which the UTF-8 helpers work on.
 */
#include "platform/win32/wide_text.h"

#include "util/utf8.h"

namespace core::platform::win32 {

// The copies below go unit by unit, so both types must be equally wide.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");

std::wstring to_wide(std::string_view utf8) {
    const std::u16string units = util::utf8_to_utf16(utf8);
    return {units.begin(), units.end()};
}

std::string from_wide(std::wstring_view wide) {
    const std::u16string units(wide.begin(), wide.end());
    return util::utf16_to_utf8(units);
}

}  // namespace core::platform::win32
