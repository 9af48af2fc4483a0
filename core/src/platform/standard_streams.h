#pragma once

namespace core::platform {

// Gives every closed standard stream (input, output, error) the null device, so that no file
// or pipe the process opens later takes its number: a pipe that became descriptor 0 would be
// read as the process's input, a file that became 2 would receive its error text. Call it
// first thing, before anything opens a file. Linux: descriptors 0, 1 and 2 on /dev/null.
// Windows: nothing, since a missing standard handle is never given to a new file or pipe.
void open_closed_standard_streams();

}  // namespace core::platform
