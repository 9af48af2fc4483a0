#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "util/result.h"

namespace core::vulkan {

// Compiles one stage source to SPIR-V; the failure text is what a developer must read.
using ShaderCompiler =
    std::function<util::Result<std::vector<std::uint8_t>>(const std::filesystem::path& source)>;

// The compiler's arguments: "-V", the build's target environment, one "-I<folder>" per
// folder in order, the source, "-o", the output.
std::vector<std::filesystem::path> glslang_arguments(
    const std::vector<std::filesystem::path>& folders, const std::filesystem::path& source,
    const std::filesystem::path& output);

// Runs glslangValidator from the program search path, writing to `output` (removed again
// after it was read).
ShaderCompiler glslang_compiler(std::vector<std::filesystem::path> folders,
                                std::filesystem::path output);

}  // namespace core::vulkan
