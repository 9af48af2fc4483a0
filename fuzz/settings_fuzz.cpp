#include "fuzz_check.h"
#include "settings.h"

#include <cmath>
#include <string_view>

namespace {

void check_bounds(const drelvane::Settings& s) {
    FUZZ_CHECK(std::isfinite(s.motion) && s.motion >= 0.0f && s.motion <= 2.0f);
    FUZZ_CHECK(std::isfinite(s.render_scale) && s.render_scale >= 0.25f && s.render_scale <= 1.0f);
    FUZZ_CHECK(drelvane::quantize_render_scale(s.render_scale) == s.render_scale);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const drelvane::Settings parsed = drelvane::parse_settings(text);
    check_bounds(parsed);

    // The file the writer makes reads back as the same settings (motion to its two written
    // places), and writing those again gives the same text.
    const std::string written = drelvane::format_settings(parsed);
    const drelvane::Settings again = drelvane::parse_settings(written);
    check_bounds(again);
    drelvane::Settings expected = parsed;
    expected.motion = again.motion;
    FUZZ_CHECK(again == expected);
    FUZZ_CHECK(std::abs(again.motion - parsed.motion) <= 0.005f + 1e-6f);
    FUZZ_CHECK(drelvane::format_settings(again) == written);
    return 0;
}
