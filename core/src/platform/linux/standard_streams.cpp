#include "platform/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace core::platform {

void open_closed_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // Not close-on-exec: the children see the same null streams.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened < 0) {
            return;  // without a null device there is nothing better to give them
        }
        // The lowest free number is taken, which is this one while the lower ones are open.
        if (opened != fd) {
            (void)::dup2(opened, fd);
            ::close(opened);
        }
    }
}

}  // namespace core::platform
