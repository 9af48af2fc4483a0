#include "config_scene.h"
#include "fuzz_check.h"

#include <algorithm>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const drelvane::SceneKind kind = drelvane::parse_config_scene(text);
    const auto order = drelvane::picker_order();
    FUZZ_CHECK(std::find(order.begin(), order.end(), kind) != order.end() ||
               kind == drelvane::SceneKind::PlasmaRing);
    // What the writer stores is the scene's name, which reads back as the same scene.
    FUZZ_CHECK(drelvane::parse_config_scene(drelvane::debug_name(kind)) == kind);
    FUZZ_CHECK(drelvane::parse_config_scene(drelvane::slug(kind)) == kind);
    return 0;
}
