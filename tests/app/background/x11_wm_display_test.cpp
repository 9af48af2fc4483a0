// How the host tells window managers apart, from the check windows they leave on the root (as
// each of them, run on Xvfb, sets it): forks rename themselves but keep the version property
// of the code they come from.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/private_x_server.h"
// Last: Xlib's macros must not reach the headers above.
#include <X11/Xatom.h>

#include "background/linux/x11_wm.h"
#include "support/x11_test_window.h"

namespace drelvane::background {
namespace {

struct CheckWindow {
    const char* manager;
    const char* name;       // _NET_WM_NAME
    const char* version;    // the version property it sets, or empty
    bool unmanaged_on_top;  // the host must be a managed desktop window
    bool own_desktop;       // the host stays hidden below the shell's desktop
};

class WindowManagerDisplay : public testing::TestWithParam<CheckWindow> {
  protected:
    void SetUp() override { ASSERT_TRUE(x_); }

    Display* d() const { return x_.display(); }
    ::Window root() const { return DefaultRootWindow(d()); }

    void set_text(::Window w, const char* property, const char* text) {
        XChangeProperty(d(), w, XInternAtom(d(), property, False),
                        XInternAtom(d(), "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text),
                        static_cast<int>(std::strlen(text)));
    }
    void set_check(::Window on, ::Window holder) {
        XChangeProperty(d(), on, XInternAtom(d(), "_NET_SUPPORTING_WM_CHECK", False), XA_WINDOW, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&holder), 1);
    }

    korvel_test::PrivateXServer server_;
    korvel_test::XTestDisplay x_;
};

TEST_P(WindowManagerDisplay, TheHostsKindOfWindowFollowsTheManagersFamily) {
    const ::Window holder = XCreateSimpleWindow(d(), root(), -100, -100, 1, 1, 0, 0, 0);
    set_text(holder, "_NET_WM_NAME", GetParam().name);
    if (GetParam().version[0] != '\0') {
        set_text(holder, GetParam().version, "1.0");
    }
    set_check(holder, holder);
    set_check(root(), holder);
    XSync(d(), False);

    const auto found = running_window_manager(d(), root());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, GetParam().name);
    EXPECT_EQ(puts_unmanaged_on_top(*found), GetParam().unmanaged_on_top);
    EXPECT_EQ(paints_own_desktop(*found), GetParam().own_desktop);
    XDestroyWindow(d(), holder);
}

INSTANTIATE_TEST_SUITE_P(
    , WindowManagerDisplay,
    testing::Values(CheckWindow{"Mutter", "Mutter", "_MUTTER_VERSION", true, false},
                    CheckWindow{"Muffin", "Mutter (Muffin)", "_MUTTER_VERSION", true, false},
                    CheckWindow{"GnomeShell", "GNOME Shell", "_MUTTER_VERSION", true, false},
                    CheckWindow{"Metacity", "Metacity", "_METACITY_VERSION", true, false},
                    CheckWindow{"Marco", "Metacity (Marco)", "_MARCO_VERSION", false, false},
                    CheckWindow{"KWin", "KWin", "", true, false},
                    CheckWindow{"Xfwm4", "Xfwm4", "", false, false},
                    CheckWindow{"Enlightenment", "Enlightenment", "ENLIGHTENMENT_VERSION", false,
                                true}),
    [](const testing::TestParamInfo<CheckWindow>& param) {
        return std::string(param.param.manager);
    });

// A manager that ended may leave its check window named on the root, no longer naming itself.
TEST(WindowManagerLeftBehindDisplay, AStaleCheckWindowIsNoWindowManager) {
    korvel_test::PrivateXServer server;
    korvel_test::XTestDisplay x;
    ASSERT_TRUE(x);
    Display* d = x.display();
    const ::Window holder = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False),
                    XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&holder),
                    1);
    XSync(d, False);
    EXPECT_FALSE(running_window_manager(d, DefaultRootWindow(d)));
}

}  // namespace
}  // namespace drelvane::background
