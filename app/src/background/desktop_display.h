#pragma once

#include "util/result.h"

namespace drelvane::background {

// Whether this session has a display to put a desktop background on. Linux: the X display
// opens, else the error names it ("cannot open the X display \":1\""). Windows: always, since
// a session always has its desktop; a missing shell shows in the children instead.
core::util::Result<void> check_desktop_display();

}  // namespace drelvane::background
