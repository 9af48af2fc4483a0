#include "platform/message_box.h"

#include "util/log.h"

namespace core::platform {

void show_error_box(std::string_view caption, std::string_view text) {
    KLOG_WARN("core::platform", "{}: {}", caption, text);
}

}  // namespace core::platform
