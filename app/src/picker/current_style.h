#pragma once

#include "picker/style.h"

namespace drelvane {

// The style every page builder reads: one process-wide copy, the dark style until the
// application chooses one.
void set_current_style(const Style& style);
Style current_style();

}  // namespace drelvane
