#include "background/desktop_display.h"

namespace drelvane::background {

core::util::Result<void> check_desktop_display() {
    return core::util::Ok();
}

}  // namespace drelvane::background
