#pragma once

namespace drelvane::background {

// The host window's class and title, as the desktop and the tests see them.
inline constexpr const char* kHostClass = "KorvelDrelvaneBackground";
inline constexpr const char* kHostTitle = "Korvel Drelvane";

}  // namespace drelvane::background
