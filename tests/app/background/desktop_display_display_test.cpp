#include "background/desktop_display.h"

#include <gtest/gtest.h>

#include "support/private_x_server.h"

namespace drelvane::background {
namespace {

// The supervisor's watch on an X server of the test's own, which ends under it.
TEST(DesktopDisplayWatch, IsLostOnceItsXServerEndsAndStaysLost) {
    korvel_test::PrivateXServer server;
    auto watch = DesktopDisplayWatch::open();
    ASSERT_TRUE(watch.ok()) << watch.error().description();
    EXPECT_FALSE(watch->lost());
    EXPECT_FALSE(watch->lost());
    server.kill();
    // The server's end closed its side: the next look sees it, with no wait.
    EXPECT_TRUE(watch->lost());
    EXPECT_TRUE(watch->lost());
}

}  // namespace
}  // namespace drelvane::background
