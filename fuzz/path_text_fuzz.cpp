#include "fuzz_check.h"
#include "platform/path_text.h"
#include "util/utf8.h"

#include <string_view>

// Window titles and paths cross between UTF-8 and the system's own encoding here.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto path = core::platform::path_from_utf8(text);
    const std::string back = core::platform::path_to_utf8(path);
    FUZZ_CHECK(core::util::is_valid_utf8(back));
    if (core::util::is_valid_utf8(text)) {
        FUZZ_CHECK(back == text);
    }
    return 0;
}
