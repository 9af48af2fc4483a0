/*
 * Reports a graphics start-up failure once per process, in the log and then in an error box.
 */
#include "platform/fatal.h"

#include "platform/environment.h"
#include "platform/message_box.h"
#include "util/log.h"

#include <fmt/format.h>

#include <mutex>
#include <string>

namespace core::platform {

namespace {

constexpr const char* kTarget = "core::util::fatal";

}  // namespace

void show_fatal(std::string_view details) {
    static std::once_flag once;
    std::call_once(once, [details] {
        const std::string text = fmt::format(
            "The graphics device could not be initialized.\n\nYour GPU or its drivers may not "
            "support Vulkan, or the drivers may be out of date.\n\nDetails: {}",
            details);
        // Logged before the box, which blocks until closed, so the record does not depend on the
        // user.
        KLOG_ERROR(kTarget, "Fatal: {}", details);
        // Only presence counts: an empty value or "0" also suppresses the box.
        if (env_var("KORVEL_HEADLESS")) {
            return;
        }
        show_error_box("Graphics initialization failed", text);
    });
}

}  // namespace core::platform
