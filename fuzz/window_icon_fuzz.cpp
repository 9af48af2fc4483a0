/*
 * Decodes arbitrary bytes as a window icon and checks an accepted one's dimensions against its
 * pixel buffer.
 */
#include "fuzz_check.h"
#include "platform/window_icon.h"

#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto icon = core::platform::decode_window_icon(std::span(data, size));
    if (!icon.ok()) {
        return 0;
    }
    const auto& value = icon.value();
    FUZZ_CHECK(value.width > 0 && value.height > 0);
    // Starting from std::size_t avoids a narrower product; 2 x 3 pixels need 24 bytes.
    FUZZ_CHECK(value.rgba.size() == std::size_t{value.width} * value.height * 4);
    return 0;
}
