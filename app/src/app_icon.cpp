/*
 * Copies the embedded icon's bytes into a vector that the caller then owns.
 */
#include "app_icon.h"

#include "embedded/app_assets.h"

namespace drelvane {

core::engine::Engine::IconBytes app_icon() {
    const auto bytes = embedded::app_assets::drelvane_ico.bytes();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace drelvane
