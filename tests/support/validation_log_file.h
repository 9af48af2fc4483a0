#pragma once

// The validation layer for an engine that makes no debug messenger of its own: the layer's
// settings file sends every warning and error to a file of the test's, which must stay empty.

#include "support/context_fixture.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace korvel_test {

class ValidationLogFile {
  public:
    explicit ValidationLogFile(const std::filesystem::path& dir)
        : settings_(dir / "vk_layer_settings.txt"), log_(dir / "validation.txt") {
        std::ofstream out(settings_);
        out << "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
            << "khronos_validation.log_filename = " << log_.string() << "\n"
            << "khronos_validation.report_flags = error,warn,perf\n";
        settings_env_.emplace("VK_LAYER_SETTINGS_PATH", settings_.string());
        layers_env_.emplace("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation");
    }

    std::string text() const {
        std::ifstream in(log_);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }

  private:
    std::filesystem::path settings_;
    std::filesystem::path log_;
    std::optional<ScopedEnv> settings_env_;
    std::optional<ScopedEnv> layers_env_;
};

}  // namespace korvel_test
