#pragma once

// A fixture with an empty folder of its own for each test, named after the process so
// parallel test runs never share one, and removed again afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "platform/folders.h"
#include "platform/process.h"

namespace korvel_test {

class ScratchDirTest : public testing::Test {
  protected:
    explicit ScratchDirTest(std::string prefix) : prefix_(std::move(prefix)) {}

    void SetUp() override {
        dir_ =
            core::platform::temp_dir() / (prefix_ + std::to_string(core::platform::process_id()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path dir_;

  private:
    std::string prefix_;
};

}  // namespace korvel_test
