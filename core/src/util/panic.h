#pragma once

#include <stdexcept>
#include <string>

namespace core::util {

// Thrown to stop the current thread with a message; the top of a `Thread` catches it and
// hands the message to whoever joins the thread.
class Panic : public std::runtime_error {
  public:
    explicit Panic(const std::string& message) : std::runtime_error(message) {}
    explicit Panic(const char* message) : std::runtime_error(message) {}
};

[[noreturn]] inline void panic(std::string message) {
    throw Panic(message);
}

}  // namespace core::util
