/*
 * Turns a shader source into SPIR-V bytes by running glslangValidator as a child process and
 * reading the file it writes. The returned compiler function reports failures as text: the program
 * could not run, it rejected the source, or its output could not be read.
 */
#include "vulkan/hot_reload_compiler.h"

#include "platform/path_text.h"
#include "platform/run_program.h"
#include "util/utf8.h"

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

// Set by the build to the environment it compiles the embedded shaders for: a recompiled
// shader must come out byte for byte as the build made it while its source is unchanged.
#ifndef KORVEL_SPIRV_TARGET_ENV
#define KORVEL_SPIRV_TARGET_ENV "vulkan1.1"
#endif

namespace core::vulkan {

namespace fs = std::filesystem;

std::vector<fs::path> glslang_arguments(const std::vector<fs::path>& folders,
                                        const fs::path& source, const fs::path& output) {
    std::vector<fs::path> arguments{"-V", "--target-env", KORVEL_SPIRV_TARGET_ENV};
    for (const fs::path& folder : folders) {
        // Appending with += adds no separator, so the folder "/a/b" gives the single argument
        // "-I/a/b".
        fs::path include = "-I";
        include += folder;
        arguments.push_back(std::move(include));
    }
    arguments.push_back(source);
    arguments.emplace_back("-o");
    arguments.push_back(output);
    return arguments;
}

namespace {

util::Result<std::vector<std::uint8_t>> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return util::Error::text(fmt::format("cannot open {}", platform::path_to_utf8(path)));
    }
    // Stream-buffer iterators take every byte as it is, whereas formatted reading would skip
    // whitespace values.
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    if (in.bad()) {
        return util::Error::text(fmt::format("cannot read {}", platform::path_to_utf8(path)));
    }
    return bytes;
}

}  // namespace

// The returned function owns its folders and output path. Every call writes the same output file,
// so calls must not overlap.
ShaderCompiler glslang_compiler(std::vector<fs::path> folders, fs::path output) {
    return [folders = std::move(folders), output = std::move(output)](
               const fs::path& source) -> util::Result<std::vector<std::uint8_t>> {
        auto ran =
            platform::run_program("glslangValidator", glslang_arguments(folders, source, output));
        if (!ran.ok()) {
            return util::Error::text(
                fmt::format("glslangValidator not runnable: {}", ran.error().message()));
        }
        // Both streams are joined so that no message is lost wherever the tool printed it, and the
        // lossy conversion keeps the text valid UTF-8.
        if (ran->exit_code != 0) {
            return util::Error::text(util::utf8_lossy(ran->standard_output) +
                                     util::utf8_lossy(ran->standard_error));
        }
        // The bytes are read before the file is removed. A failed removal is ignored and does not
        // spoil a good result.
        auto bytes = read_bytes(output);
        std::error_code ignored;
        fs::remove(output, ignored);
        return bytes;
    };
}

}  // namespace core::vulkan
