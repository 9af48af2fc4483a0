// The desktop shell's windows for tests of the host window on Windows (wine has no Explorer
// desktop of this shape). The first argument picks the layout:
//   classic  Progman; a top-level WorkerW holding SHELLDLL_DefView (with its SysListView32);
//            below it in z-order the empty top-level WorkerW that the host window goes into
//   newer    Progman holding SHELLDLL_DefView (with SysListView32) and a WorkerW
//   bare     Progman alone
// Every window covers the primary monitor. It prints "ready" once they exist and pumps
// messages until its standard input ends.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <thread>

namespace {

HWND make(const wchar_t* cls, HWND parent, DWORD style) {
    const int w = ::GetSystemMetrics(SM_CXSCREEN);
    const int h = ::GetSystemMetrics(SM_CYSCREEN);
    return ::CreateWindowExW(0, cls, L"", style, 0, 0, w, h, parent, nullptr,
                             ::GetModuleHandleW(nullptr), nullptr);
}

void register_class(const wchar_t* name) {
    WNDCLASSW cls{};
    cls.lpfnWndProc = &::DefWindowProcW;
    cls.hInstance = ::GetModuleHandleW(nullptr);
    cls.lpszClassName = name;
    ::RegisterClassW(&cls);
}

}  // namespace

int main(int argc, char** argv) {
    const char* layout = argc > 1 ? argv[1] : "newer";
    for (const wchar_t* name : {L"Progman", L"WorkerW", L"SHELLDLL_DefView", L"SysListView32"}) {
        register_class(name);
    }
    constexpr DWORD kTop = WS_POPUP | WS_VISIBLE;
    constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
    // Created bottom first: each new top-level window goes on top of the ones before.
    HWND progman = make(L"Progman", nullptr, kTop);
    if (std::strcmp(layout, "classic") == 0) {
        make(L"WorkerW", nullptr, kTop);
        HWND holder = make(L"WorkerW", nullptr, kTop);
        HWND view = make(L"SHELLDLL_DefView", holder, kChild);
        make(L"SysListView32", view, kChild);
    } else if (std::strcmp(layout, "newer") == 0) {
        HWND view = make(L"SHELLDLL_DefView", progman, kChild);
        make(L"SysListView32", view, kChild);
        make(L"WorkerW", progman, kChild);
    }
    if (progman == nullptr) {
        std::printf("fake shell: no window: %lu\n", ::GetLastError());
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);

    // The message loop runs here; a thread watches the input and ends it.
    const DWORD main_thread = ::GetCurrentThreadId();
    std::thread([main_thread] {
        char buffer[64];
        while (std::fgets(buffer, sizeof(buffer), stdin) != nullptr) {
        }
        ::PostThreadMessageW(main_thread, WM_QUIT, 0, 0);
    }).detach();
    MSG message{};
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return 0;
}
