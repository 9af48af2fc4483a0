#pragma once

// support/programs/fake_child.cpp, built beside the test executables, and what it reports.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/executable_path.h"

namespace korvel_test {

inline std::filesystem::path fake_child_path() {
    const auto exe = core::platform::executable_path();
    EXPECT_TRUE(exe.ok());
#ifdef _WIN32
    return exe->parent_path() / "korvel_fake_child.exe";
#else
    return exe->parent_path() / "korvel_fake_child";
#endif
}

// The lines of the report of the fake child with this id (its arguments first).
inline std::vector<std::string> fake_child_report(const std::filesystem::path& dir,
                                                  std::uint32_t pid) {
    std::ifstream in(dir / (std::to_string(pid) + ".txt"), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Waits, at most about ten seconds, until the report has at least `count` lines.
inline std::vector<std::string> wait_for_report(const std::filesystem::path& dir, std::uint32_t pid,
                                                std::size_t count) {
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i) {
        lines = fake_child_report(dir, pid);
        if (lines.size() >= count) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return lines;
}

}  // namespace korvel_test
