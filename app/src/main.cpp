#include <cstdio>
#include <exception>

#include "command_arguments.h"
#include "entry_point.h"

namespace {

template <class Char>
int run_drelvane(int argc, Char** argv) {
    try {
        return drelvane::run_main(drelvane::command_arguments(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "drelvane: %s\n", e.what());
        return 1;
    }
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
    return run_drelvane(argc, argv);
}
