#include "background/autostart.h"

#include "platform/autostart.h"
#include "platform/executable_path.h"

namespace drelvane::background {

void set_autostart(bool on) {
    if (!on) {
        core::platform::remove_autostart_entry(kAutostartName);
        return;
    }
    const auto exe = core::platform::executable_path();
    if (exe.ok()) {
        core::platform::set_autostart_entry(kAutostartName, *exe, {"--background"});
    }
}

}  // namespace drelvane::background
