#include "platform/standard_streams.h"

namespace core::platform {

// New handles never become standard handles by their number, and the C runtime keeps its
// descriptors 0 to 2 reserved even when they have no handle.
void open_closed_standard_streams() {}

}  // namespace core::platform
