#pragma once

#include <string>

namespace drelvane::capture {

// The capture tool's help, every line ended by a line feed.
std::string capture_usage_text();
// Prints it to standard output.
void print_capture_usage();

}  // namespace drelvane::capture
