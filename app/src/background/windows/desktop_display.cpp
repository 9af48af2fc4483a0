/*
 * Provides a desktop display watch that holds no data and never reports a loss, and two checks
 * that succeed without testing anything.
 */
#include "background/desktop_display.h"

#include <utility>

namespace drelvane::background {

// Defined ahead of the special members below, since a std::unique_ptr can destroy its object only
// where the type is complete.
struct DesktopDisplayWatch::State {};

DesktopDisplayWatch::DesktopDisplayWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}
DesktopDisplayWatch::DesktopDisplayWatch(DesktopDisplayWatch&&) noexcept = default;
DesktopDisplayWatch& DesktopDisplayWatch::operator=(DesktopDisplayWatch&&) noexcept = default;
DesktopDisplayWatch::~DesktopDisplayWatch() = default;

core::util::Result<DesktopDisplayWatch> DesktopDisplayWatch::open() {
    return DesktopDisplayWatch(std::make_unique<State>());
}

bool DesktopDisplayWatch::lost() {
    return false;
}

core::util::Result<void> check_window_presentation() {
    return core::util::Ok();
}

core::util::Result<void> check_desktop_display() {
    return core::util::Ok();
}

}  // namespace drelvane::background
