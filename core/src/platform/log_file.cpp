/*
 * Builds sibling log names by putting a marker between stem and last extension, without touching
 * the disk.
 */
#include "platform/log_file.h"

#include "platform/path_text.h"

#include <string>

namespace core::platform {

std::filesystem::path previous_log_name(std::string_view file_name) {
    const std::filesystem::path name = path_from_utf8(file_name);
    // stem() also drops any folder, so the caller joins the result to its directory; "a.b.txt"
    // gives "a.b.old.txt".
    std::filesystem::path previous = name.stem();
    previous += ".old";
    previous += name.extension();
    return previous;
}

std::filesystem::path other_log_name(std::string_view file_name, int number) {
    const std::filesystem::path name = path_from_utf8(file_name);
    std::filesystem::path other = name.stem();
    other += ".";
    other += std::to_string(number);
    other += name.extension();
    return other;
}

}  // namespace core::platform
