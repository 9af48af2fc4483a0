/*
 * Opens a C library that the system itself provides, calls a function found in it by name, and
 * compares the answer with the platform layer's own process id. Failures come in two forms: a
 * library that does not open is an error result, while a missing function is a null pointer.
 */
#include "platform/shared_library.h"

#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using core::platform::SharedLibrary;

#if defined(_WIN32)
constexpr const char* kSystemLibrary = "kernel32.dll";
constexpr const char* kProcessIdFunction = "GetCurrentProcessId";
using ProcessIdFn = unsigned long (*)();  // one calling convention on x64
#else
constexpr const char* kSystemLibrary = "libc.so.6";
constexpr const char* kProcessIdFunction = "getpid";
using ProcessIdFn = int (*)();
#endif

TEST(SharedLibrary, LoadsASystemLibraryAndItsFunctions) {
    auto library = SharedLibrary::open(kSystemLibrary);
    ASSERT_TRUE(library.ok()) << library.error().description();
    auto process_id = library->symbol<ProcessIdFn>(kProcessIdFunction);
    ASSERT_NE(process_id, nullptr);
    EXPECT_EQ(static_cast<std::uint32_t>(process_id()), core::platform::process_id());
    EXPECT_EQ(library->symbol<ProcessIdFn>("korvel_no_such_function"), nullptr);

    // The move takes the loaded library along: the new object still finds the function, and the
    // old one answers null instead of using a handle it no longer owns.
    SharedLibrary moved = std::move(*library);
    EXPECT_NE(moved.symbol<ProcessIdFn>(kProcessIdFunction), nullptr);
    EXPECT_EQ(library->symbol<ProcessIdFn>(kProcessIdFunction), nullptr);
}

TEST(SharedLibrary, MissingLibraryIsAnErrorNamingIt) {
    auto library = SharedLibrary::open("korvel_missing_library_9f3.so");
    ASSERT_FALSE(library.ok());
    EXPECT_NE(library.error().message().find("korvel_missing_library_9f3.so"), std::string::npos)
        << library.error().message();
}

}  // namespace
