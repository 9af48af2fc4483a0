// What the host's cover report names, on an X server of the test's own: the class of the
// application inside a frame, however deep a window manager nests it.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/private_x_server.h"
// Last: Xlib's macros must not reach the headers above.
#include "background/linux/x11_cover.h"
#include "support/x11_test_window.h"

namespace drelvane::background {
namespace {

class CoveringClassDisplay : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(x_); }
    void TearDown() override {
        XDestroyWindow(d(), host_);
        XDestroyWindow(d(), frame_);
        XSync(d(), False);
    }

    Display* d() const { return x_.display(); }
    ::Window root() const { return DefaultRootWindow(d()); }

    ::Window mapped_child(::Window parent, int x, int y, unsigned width, unsigned height) {
        const ::Window w = XCreateSimpleWindow(d(), parent, x, y, width, height, 0, 0, 0);
        XMapWindow(d(), w);
        return w;
    }
    void name(::Window w, const char* cls) {
        char res_name[] = "nested";
        std::string res_class = cls;
        XClassHint hint{res_name, res_class.data()};
        XSetClassHint(d(), w, &hint);
    }

    korvel_test::PrivateXServer server_;
    korvel_test::XTestDisplay x_;
    ::Window host_ = 0;
    ::Window frame_ = 0;
};

// As kwin holds a client: frame, wrapper, client; the frame's decoration windows beside them
// have no class of their own.
TEST_F(CoveringClassDisplay, TheClientIsFoundDeeperThanOneLevelInsideItsFrame) {
    host_ = mapped_child(root(), 0, 0, 1920, 1080);
    frame_ = mapped_child(root(), 0, 0, 1920, 1080);
    mapped_child(frame_, 0, 0, 1920, 20);  // a title bar
    const ::Window wrapper = mapped_child(frame_, 0, 0, 1920, 1080);
    const ::Window inner = mapped_child(wrapper, 0, 0, 1920, 1080);
    const ::Window client = mapped_child(inner, 0, 0, 1920, 1080);
    name(client, "DeepClient");
    XSync(d(), False);
    EXPECT_EQ(covering_class(d(), root(), host_), std::optional<std::string>("DeepClient"));
}

}  // namespace
}  // namespace drelvane::background
