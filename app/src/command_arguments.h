#pragma once

#include <string>
#include <vector>

namespace drelvane {

// The arguments `main` received, the program path first, as UTF-8.
std::vector<std::string> command_arguments(int argc, const char* const* argv);
#ifdef _WIN32
// Windows hands them over as UTF-16; ill-formed text becomes U+FFFD.
std::vector<std::string> command_arguments(int argc, const wchar_t* const* argv);
#endif

}  // namespace drelvane
