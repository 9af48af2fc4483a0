/*
 * Copies the argument array into owned strings in order, with a Windows overload that converts
 * wide text.
 */
#include "command_arguments.h"

#ifdef _WIN32
#include "platform/win32/wide_text.h"
#endif

namespace drelvane {

std::vector<std::string> command_arguments(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        // The bytes are taken as they are, without conversion or checking.
        args.emplace_back(argv[i]);
    }
    return args;
}

#ifdef _WIN32
std::vector<std::string> command_arguments(int argc, const wchar_t* const* argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        args.push_back(core::platform::win32::from_wide(argv[i]));
    }
    return args;
}
#endif

}  // namespace drelvane
