/*
 * Reports an error box as a warning in the log, without opening any window.
 */
#include "platform/message_box.h"

#include "util/log.h"

namespace core::platform {

namespace {

constexpr const char* kTarget = "core::platform";

}  // namespace

void show_error_box(std::string_view caption, std::string_view text) {
    KLOG_WARN(kTarget, "{}: {}", caption, text);
}

}  // namespace core::platform
