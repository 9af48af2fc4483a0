#include "fuzz_check.h"
#include "util/utf8.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string lossy = core::util::utf8_lossy(bytes);
    FUZZ_CHECK(core::util::is_valid_utf8(lossy));
    if (core::util::is_valid_utf8(bytes)) {
        FUZZ_CHECK(lossy == bytes);
    }
    FUZZ_CHECK(core::util::utf8_lossy(lossy) == lossy);

    // Into UTF-16 and back gives the lossy text; the bytes read as UTF-16 units give UTF-8
    // that survives the same round trip.
    FUZZ_CHECK(core::util::utf16_to_utf8(core::util::utf8_to_utf16(bytes)) == lossy);
    std::u16string units(size / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    const std::string back = core::util::utf16_to_utf8(units);
    FUZZ_CHECK(core::util::is_valid_utf8(back));
    FUZZ_CHECK(core::util::utf16_to_utf8(core::util::utf8_to_utf16(back)) == back);
    return 0;
}
