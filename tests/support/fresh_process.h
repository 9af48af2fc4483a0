#pragma once

// data_dir and the installed logger are settled once per process, so tests of them run their
// case in a GoogleTest death-test child: a new process that re-runs the test up to the
// EXPECT_EXIT and then runs the case. The child finds the parent's scratch folder through the
// environment, leaves what it saw there and exits with 0; the parent then checks the files.

#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_test {

inline constexpr const char* kScratchVar = "KORVEL_TEST_SCRATCH";

class FreshProcessTest : public testing::Test {
  protected:
    void SetUp() override {
        // Re-executing the binary works on Windows as well and never forks a threaded process.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (auto inherited = core::platform::env_path(kScratchVar)) {
            scratch_ = *inherited;  // this is the child
            return;
        }
        static std::atomic<int> counter{0};
        scratch_ = core::platform::temp_dir() /
                   ("korvel_test_" + std::to_string(core::platform::process_id()) + "_" +
                    std::to_string(counter++));
        std::filesystem::remove_all(scratch_);
        std::filesystem::create_directories(scratch_);
        core::platform::set_env_var(kScratchVar, core::platform::path_to_utf8(scratch_));
        owner_ = true;
    }

    void TearDown() override {
        if (owner_) {
            core::platform::unset_env_var(kScratchVar);
            std::error_code ec;
            std::filesystem::remove_all(scratch_, ec);
        }
    }

    const std::filesystem::path& scratch() const { return scratch_; }

  private:
    std::filesystem::path scratch_;
    bool owner_ = false;
};

inline void write_text(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of a file without their line ends (\n or \r\n).
inline std::vector<std::string> read_lines(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

inline int count_containing(const std::vector<std::string>& lines, std::string_view needle) {
    int count = 0;
    for (const std::string& line : lines) {
        if (line.find(needle) != std::string::npos) {
            ++count;
        }
    }
    return count;
}

}  // namespace korvel_test

// Runs `statement` in a fresh process, which then exits with 0; a child that crashes or exits
// otherwise fails the test, with its standard error shown.
#define KORVEL_IN_FRESH_PROCESS(statement) \
    EXPECT_EXIT(                           \
        {                                  \
            statement;                     \
            std::exit(0);                  \
        },                                 \
        ::testing::ExitedWithCode(0), "")
