#include "platform/log_file.h"

#include "platform/path_text.h"

namespace core::platform {

std::filesystem::path previous_log_name(std::string_view file_name) {
    const std::filesystem::path name = path_from_utf8(file_name);
    std::filesystem::path previous = name.stem();
    previous += ".old";
    previous += name.extension();
    return previous;
}

}  // namespace core::platform
