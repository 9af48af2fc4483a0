/*
 * Turns an on/off switch into the platform's login entry, looking up the executable's path first
 * when switching on.
 */
#include "background/autostart.h"

#include "platform/autostart.h"
#include "platform/executable_path.h"

namespace drelvane::background {

core::util::Result<void> set_autostart(bool on) {
    if (!on) {
        core::platform::remove_autostart_entry(kAutostartName);
        return core::util::Ok();
    }
    const auto exe = core::platform::executable_path();
    // Returns before anything is written, so an entry that already exists stays unchanged.
    if (!exe.ok()) {
        return core::util::Error::text("the executable's path is unknown: " +
                                       exe.error().description());
    }
    return core::platform::set_autostart_entry(kAutostartName, *exe, {"--background"});
}

}  // namespace drelvane::background
