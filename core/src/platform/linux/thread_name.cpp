#include "platform/thread_name.h"

#include <pthread.h>

namespace core::platform {

void set_current_thread_name(const std::string& name) {
    // The kernel keeps 15 bytes plus the terminator and rejects longer names outright. Cut
    // before a UTF-8 continuation byte so the name stays valid text.
    constexpr std::size_t kMaxBytes = 15;
    std::size_t length = name.size();
    if (length > kMaxBytes) {
        length = kMaxBytes;
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    const std::string cut = name.substr(0, length);
    pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace core::platform
