#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "picker/style_binding.h"

namespace drelvane {

// What the application remembers of the pages it built, per engine scene id, for the whole
// process. Each call holds the registry's mutex only for the copy in or out.

// Replaces the scene's bindings.
void register_bindings(std::uint64_t scene_id, StyleBindings bindings);
// None for a scene that registered none.
std::optional<StyleBindings> bindings_of(std::uint64_t scene_id);
// For a scene that no longer exists.
void forget_bindings(std::uint64_t scene_id);
std::size_t bindings_count();

}  // namespace drelvane
