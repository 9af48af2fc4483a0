// The host window among a fake desktop shell's windows (support/programs/fake_shell.cpp),
// under wine on the Windows build.
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "background/host_window.h"
#include "background/windows/shell_windows.h"
#include "platform/child_process.h"
#include "platform/executable_path.h"
#include "platform/io.h"
#include "platform/thread.h"
#include "settings.h"
#include "support/main_thread_hub.h"

namespace drelvane::background {
namespace {

using namespace std::chrono_literals;
namespace msg = core::engine::msg;

// Runs the fake shell program in the layout named on its command line for as long as the object
// lives. Both ends poll for the Progman window, so the tests can create one shell after another in
// separate blocks without seeing windows of the previous one.
class FakeShell {
  public:
    explicit FakeShell(const std::string& layout) {
        const auto exe = core::platform::executable_path();
        auto started = core::platform::ChildProcess::spawn(
            exe->parent_path() / "korvel_fake_shell.exe", {layout});
        // A failed start is only recorded here, since a constructor cannot use the ASSERT macros;
        // the test body still runs, without a shell.
        EXPECT_TRUE(started.ok());
        if (started.ok()) {
            process_.emplace(std::move(started).value());
        }
        // Waits at most 500 times 10 ms, about 5 seconds, and goes on without an error if Progman
        // never shows up.
        for (int i = 0; i < 500 && ::FindWindowW(L"Progman", nullptr) == nullptr; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        // Its children come right after Progman; give them a moment.
        std::this_thread::sleep_for(200ms);
    }
    ~FakeShell() {
        if (process_) {
            // Closing the input asks the program to end by itself; it is killed only if it is
            // still running 5 seconds later.
            process_->close_input();
            if (!process_->wait_for(5s)) {
                process_->kill_and_wait();
            }
        }
        // The next shell's constructor would take a leftover Progman for its own, so the old one
        // has to be gone first.
        for (int i = 0; i < 500 && ::FindWindowW(L"Progman", nullptr) != nullptr; ++i) {
            std::this_thread::sleep_for(10ms);
        }
    }

  private:
    std::optional<core::platform::ChildProcess> process_;
};

std::wstring class_of(HWND window) {
    wchar_t name[64] = {};
    const int length = ::GetClassNameW(window, name, 64);
    // A failed call gives length 0 and so an empty string, which makes the comparison with a class
    // name fail.
    return std::wstring(name, length > 0 ? length : 0);
}

TEST(ShellParent, BothLayoutsAndWhatIsMissing) {
    {
        FakeShell shell("classic");
        const auto found = find_shell_parent();
        ASSERT_TRUE(found.ok()) << found.error().description();
        EXPECT_EQ(class_of(found->parent), L"WorkerW");
        // No parent means that the WorkerW found is a top-level window, not a child of Progman.
        EXPECT_EQ(::GetParent(found->parent), nullptr);
        EXPECT_EQ(::FindWindowExW(found->parent, nullptr, L"SHELLDLL_DefView", nullptr), nullptr)
            << "the empty WorkerW, not the one holding the icons";
        EXPECT_FALSE(found->layered);
    }
    {
        FakeShell shell("newer");
        const auto found = find_shell_parent();
        ASSERT_TRUE(found.ok()) << found.error().description();
        EXPECT_EQ(class_of(found->parent), L"Progman");
        EXPECT_TRUE(found->layered);
        EXPECT_EQ(class_of(found->behind), L"SHELLDLL_DefView");
    }
    {
        FakeShell shell("bare");
        const auto found = find_shell_parent();
        ASSERT_FALSE(found.ok());
        // Progman exists in this layout, so the search gets past it and fails at the next step.
        EXPECT_EQ(found.error().description(), "desktop WorkerW window not found");
    }
    // Every FakeShell has been destroyed by now, so even Progman is missing.
    const auto none = find_shell_parent();
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().description(), "Progman window not found (is Explorer running?)");
}

void click(int x, int y) {
    const int w = ::GetSystemMetrics(SM_CXSCREEN);
    const int h = ::GetSystemMetrics(SM_CYSCREEN);
    INPUT inputs[3] = {};
    for (INPUT& input : inputs) {
        input.type = INPUT_MOUSE;
        // Absolute mouse input runs from 0 to 65535 across the screen, whatever its size. On a
        // screen 1024 wide, x = 100 becomes 6553500 / 1023 = 6406.
        input.mi.dx = (x * 65535) / (w - 1);
        input.mi.dy = (y * 65535) / (h - 1);
    }
    inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
    inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
    ::SendInput(3, inputs, sizeof(INPUT));
}

// Runs the host window on a thread of its own while the test body reads its messages from the hub.
// The thread uses the hub, the control and the result by reference, so it must be joined before
// the fixture goes away.
class HostWindowWin32 : public testing::Test {
  protected:
    void SetUp() override { core::platform::init_exe_path(); }
    void TearDown() override {
        // The end is requested before the join, which would otherwise wait for a window that
        // nobody stops. A test that has already joined the thread skips the join.
        control_.request_end();
        if (thread_.joinable()) {
            thread_.join();
        }
        store_settings(Settings{});
    }
    void start() {
        thread_ = core::platform::Thread::spawn("host-window", [this] {
            result_ = run_host_window(std::nullopt, hub_.shared(), control_);
        });
    }
    // Takes messages off the hub until one of the wanted kind arrives, and discards the others.
    // Calls in a row therefore check order too: an Execute sent before Init would be lost to the
    // wait for Init.
    template <class Kind>
    std::optional<Kind> next(std::chrono::milliseconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto message = hub_.next(50ms)) {
                if (const auto* kind = std::get_if<Kind>(&message->value)) {
                    return *kind;
                }
            }
        }
        return std::nullopt;
    }

    korvel_test::MainThreadHub hub_;
    HostWindowControl control_;
    core::platform::Thread thread_;
    // Written by the host thread, so read it only after the join.
    core::util::Result<void> result_ = core::util::Ok();
};

TEST_F(HostWindowWin32, TheWindowGoesBehindTheIconsAndTheHookSeesDesktopPressesOnly) {
    FakeShell shell("newer");
    start();
    ASSERT_TRUE(next<msg::Init>());
    ASSERT_TRUE(next<msg::Execute>());
    HWND progman = ::FindWindowW(L"Progman", nullptr);
    HWND host = ::FindWindowExW(progman, nullptr, L"KorvelDrelvaneBackground", nullptr);
    ASSERT_NE(host, nullptr);
    wchar_t title[32] = {};
    ::GetWindowTextW(host, title, 32);
    EXPECT_STREQ(title, L"Korvel Drelvane");
    EXPECT_NE(::GetWindowLongW(host, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
    // Directly behind the icon view in z-order.
    EXPECT_EQ(
        ::GetWindow(::FindWindowExW(progman, nullptr, L"SHELLDLL_DefView", nullptr), GW_HWNDNEXT),
        host);

    // A press on the desktop: down, then up.
    click(100, 100);
    const auto down = next<msg::Pointer>();
    // A move sent between press and release would be taken here with phase 1 and fail the check
    // for phase 2.
    const auto up = next<msg::Pointer>();
    ASSERT_TRUE(down && up);
    EXPECT_EQ(down->phase, 0);
    EXPECT_EQ(up->phase, 2);
    EXPECT_NEAR(down->x, 100.0f / ::GetSystemMetrics(SM_CXSCREEN), 0.01f);

    // A press on an application's window above the desktop: nothing.
    HWND app = ::CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"app", WS_POPUP | WS_VISIBLE, 300, 300,
                                 200, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(app, nullptr);
    // The window belongs to this thread, so its pending messages have to be dispatched here before
    // the click.
    MSG pumped{};
    while (::PeekMessageW(&pumped, nullptr, 0, 0, PM_REMOVE)) {
        ::DispatchMessageW(&pumped);
    }
    // The point lies inside the window, which covers 300 to 500 both ways.
    click(400, 400);
    // A passing check has to sit out the whole limit, hence 1 second in place of the default 10.
    EXPECT_FALSE(next<msg::Pointer>(1s));
    ::DestroyWindow(app);

    // Ending the window sends Shutdown and returns success.
    control_.request_end();
    EXPECT_TRUE(next<msg::Shutdown>());
    thread_.join();
    EXPECT_TRUE(result_.ok());
}

}  // namespace
}  // namespace drelvane::background

#endif
