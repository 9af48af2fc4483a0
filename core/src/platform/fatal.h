#pragma once

#include <string_view>

namespace core::platform {

// Reports that the graphics device could not be initialised: logs "Fatal: <details>" and,
// unless KORVEL_HEADLESS is present, shows a modal error box until the user closes it. Only the
// first call in a process does anything; calls meanwhile wait for it to finish.
void show_fatal(std::string_view details);

}  // namespace core::platform
