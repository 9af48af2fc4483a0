#include "fuzz_check.h"
#include "util/utf8.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string lossy = core::util::utf8_lossy(bytes);
    FUZZ_CHECK(core::util::is_valid_utf8(lossy));
    if (core::util::is_valid_utf8(bytes)) {
        FUZZ_CHECK(lossy == bytes);
    }
    FUZZ_CHECK(core::util::utf8_lossy(lossy) == lossy);
    return 0;
}
