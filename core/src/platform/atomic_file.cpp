#include "platform/atomic_file.h"

#include "platform/atomic_file_steps.h"

namespace core::platform {

namespace fs = std::filesystem;

util::Result<void> write_file_atomically(const fs::path& target, std::span<const std::byte> bytes,
                                         const fs::path& temp) {
    const fs::path partial = temp.empty() ? fs::path(target).replace_extension("partial") : temp;
    auto result = write_file_durably(partial, bytes);
    if (result.ok()) {
        result = replace_file(partial, target);
    }
    if (!result.ok()) {
        remove_file_quietly(partial);
    }
    return result;
}

}  // namespace core::platform
