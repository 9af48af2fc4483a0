#pragma once

namespace drelvane::background {

// The "stop" command: switches autostart off, asks a running supervisor to end (it closes its
// children's input so that each host shuts down by itself), forces the supervisor and its
// children to end after a time-out, and removes the process-id file. Only the process the
// system names as the holder of the supervisor's lock is signalled, never one the file alone
// names; where none is named it says what it found and signals nothing. The exit code: 0 when
// nothing runs any more, 1 when the supervisor could not be ended (the file is then kept).
int stop_background();

}  // namespace drelvane::background
