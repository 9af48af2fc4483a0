// The display-change watch of the host window, under wine on the Windows build.
#ifdef _WIN32

#include "background/windows/display_watch.h"

#include <gtest/gtest.h>

namespace drelvane::background {
namespace {

// The host window is a child of the shell's windows, which the display-change broadcast
// passes by; the watch must be a top-level window that the broadcast reaches, not a
// message-only one.
TEST(DisplayChangeWatch, IsAHiddenTopLevelWindowThatCallsBackOnADisplayChange) {
    int changes = 0;
    {
        DisplayChangeWatch watch(::GetModuleHandleW(nullptr), [&changes] { ++changes; });
        ASSERT_NE(watch.window(), nullptr);
        EXPECT_EQ(::GetAncestor(watch.window(), GA_PARENT), ::GetDesktopWindow());
        EXPECT_FALSE(::IsWindowVisible(watch.window()));
        ::SendMessageW(watch.window(), WM_DISPLAYCHANGE, 32, MAKELPARAM(1280, 720));
        EXPECT_EQ(changes, 1);
        ::SendMessageW(watch.window(), WM_SETTINGCHANGE, 0, 0);
        EXPECT_EQ(changes, 1);

        DisplayChangeWatch second(::GetModuleHandleW(nullptr), [] {});
        EXPECT_NE(second.window(), nullptr) << "a second watch finds its class registered";
    }
    EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace drelvane::background

#endif
