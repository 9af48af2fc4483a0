#pragma once

#include <string>
#include <string_view>

namespace core::util {

// The bytes as UTF-8; every ill-formed sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The code points of the bytes read as UTF-8; every ill-formed sequence becomes U+FFFD.
std::u32string utf8_code_points(std::string_view bytes);

// Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
bool is_valid_utf8(std::string_view bytes);

// UTF-16 for the wide calls of Windows; every ill-formed sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view bytes);

// UTF-8 of UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

}  // namespace core::util
