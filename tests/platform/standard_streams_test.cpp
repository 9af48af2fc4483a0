// Closed standard streams, in a child process of the test's own (a death-test child).
#ifndef _WIN32

#include "platform/standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace core::platform {
namespace {

bool is_null_device(int fd, int access) {
    struct stat null {};
    struct stat seen {};
    return ::stat("/dev/null", &null) == 0 && ::fstat(fd, &seen) == 0 && S_ISCHR(seen.st_mode) &&
           seen.st_rdev == null.st_rdev && (::fcntl(fd, F_GETFL) & O_ACCMODE) == access;
}

// Input and error closed, output open: the closed ones get the null device, the open one is
// left as it was, and a pipe made afterwards takes none of their numbers.
int closed_streams_then_a_pipe() {
    struct stat output {};
    if (::fstat(1, &output) != 0) {
        return 10;
    }
    ::close(0);
    ::close(2);
    open_closed_standard_streams();
    if (!is_null_device(0, O_RDONLY) || !is_null_device(2, O_WRONLY)) {
        return 11;
    }
    struct stat still {};
    if (::fstat(1, &still) != 0 || still.st_ino != output.st_ino || still.st_dev != output.st_dev) {
        return 12;
    }
    int fds[2];
    if (::pipe(fds) != 0 || fds[0] <= 2 || fds[1] <= 2) {
        return 13;
    }
    open_closed_standard_streams();  // with all three open, nothing changes
    return is_null_device(0, O_RDONLY) && is_null_device(2, O_WRONLY) ? 0 : 14;
}

TEST(StandardStreams, ClosedOnesGetTheNullDeviceSoNoPipeTakesTheirNumbers) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(closed_streams_then_a_pipe()), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace core::platform

#endif
