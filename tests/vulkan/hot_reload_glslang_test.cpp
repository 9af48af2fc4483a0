// The watcher with the real compiler. These need glslangValidator on the program search path
// and skip without it (as on a Windows machine without the Vulkan SDK).

#include "vulkan/hot_reload.h"
#include "vulkan/hot_reload_compiler.h"
#include "vulkan/hot_reload_folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "embedded/vulkan_shaders.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "platform/run_program.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"
#include "util/channel.h"

namespace core::vulkan {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSpirvMagic = 0x07230203;

std::uint32_t first_word(const Bytes& bytes) {
    if (bytes.size() < 4) {
        return 0;
    }
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::string fragment(const std::string& colour) {
    return "#version 450\n"
           "#extension GL_GOOGLE_include_directive : require\n"
           "#include \"tint.glsl\"\n"
           "layout(location = 0) out vec4 o;\n"
           "void main() { o = tint(vec4(" +
           colour + ")); }\n";
}

class MissingGlslang : public korvel_test::ScratchDirTest {
  protected:
    MissingGlslang() : ScratchDirTest("korvel_hot_no_glslang_") {}
};

TEST_F(MissingGlslang, IsReportedAsNotRunnable) {
    const std::optional<std::string> path = platform::env_var("PATH");
    fs::create_directories(dir_ / "empty");
    platform::set_env_var("PATH", platform::path_to_utf8(dir_ / "empty"));
    std::ofstream(dir_ / "good.frag") << fragment("1.0");
    auto compiled = glslang_compiler({dir_}, dir_ / "out.spv")(dir_ / "good.frag");
    if (path) {
        platform::set_env_var("PATH", *path);
    }
    ASSERT_FALSE(compiled.ok());
    EXPECT_EQ(compiled.error().message().rfind("glslangValidator not runnable: ", 0), 0u)
        << compiled.error().message();
}

class GlslangHotReload : public korvel_test::ScratchDirTest {
  protected:
    GlslangHotReload() : ScratchDirTest("korvel_hot_glslang_") {}

    void SetUp() override {
        ScratchDirTest::SetUp();
        if (!platform::run_program("glslangValidator", {"--version"}).ok()) {
            GTEST_SKIP() << "glslangValidator is not on the program search path";
        }
        // Watchers of earlier repetitions in this process live on; fresh folder names keep
        // them away from this run's files.
        static int runs = 0;
        ++runs;
        shaders_ = dir_ / ("shaders_" + std::to_string(runs));
        library_ = dir_ / ("library_" + std::to_string(runs));
        fs::create_directories(shaders_);
        fs::create_directories(library_);
        write(library_ / "tint.glsl", "vec4 tint(vec4 c) { return c * 0.5; }\n");
    }

    static void write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    static Bytes read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Compiles as the watcher does, into a file of the test's own.
    Bytes compile(const fs::path& source) {
        auto compiled = glslang_compiler({shaders_, library_}, dir_ / "expected.spv")(source);
        EXPECT_TRUE(compiled.ok()) << compiled.error().message();
        return compiled.ok() ? *compiled : Bytes{};
    }

    fs::path shaders_;
    fs::path library_;
};

TEST_F(GlslangHotReload, CompilesWithIncludesFromTheWatchedFoldersAndCleansUp) {
    write(shaders_ / "good.frag", fragment("1.0"));
    const fs::path output = dir_ / "out.spv";
    const ShaderCompiler compiler = glslang_compiler({shaders_, library_}, output);

    auto good = compiler(shaders_ / "good.frag");
    ASSERT_TRUE(good.ok()) << good.error().message();
    EXPECT_EQ(first_word(*good), kSpirvMagic);
    EXPECT_FALSE(fs::exists(output));

    write(shaders_ / "bad.frag", "#version 450\nvoid main() { undeclared_name = 1; }\n");
    auto bad = compiler(shaders_ / "bad.frag");
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().message().find("undeclared_name"), std::string::npos)
        << bad.error().message();
}

// An unchanged engine shader must recompile to the bytes the build embedded, or saving it
// would replace every pipeline that uses it.
TEST_F(GlslangHotReload, AnUnchangedEngineShaderRecompilesToItsEmbeddedBytes) {
    const fs::path tree = fs::path(KORVEL_SOURCE_DIR);
    const fs::path source = tree / "core" / "shader" / "shadow.vert";
    if (!fs::exists(source)) {
        GTEST_SKIP() << "no source tree";
    }
    auto compiled = glslang_compiler(existing_folders(development_shader_folders(tree)),
                                     dir_ / "shadow.spv")(source);
    ASSERT_TRUE(compiled.ok()) << compiled.error().message();
    const auto embedded = embedded::vulkan_shaders::shadow_vert.bytes();
    EXPECT_EQ(*compiled, Bytes(embedded.begin(), embedded.end()));
}

TEST_F(GlslangHotReload, EditingAWatchedShaderSendsItsOldAndNewSpirv) {
    const fs::path source = shaders_ / "tint.frag";
    write(source, fragment("1.0, 0.0, 0.0, 1.0"));
    const Bytes running = compile(source);
    {
        std::ofstream(shaders_ / "tint.frag.spv", std::ios::binary)
            .write(reinterpret_cast<const char*>(running.data()),
                   static_cast<std::streamsize>(running.size()));
    }
    const fs::file_time_type saved = fs::last_write_time(source);

    struct Reload {
        util::SharedBytes old_spirv;
        util::SharedBytes new_spirv;
    };
    auto [reload_tx, reloads] = util::make_channel<Reload>();
    korvel_test::TargetLogCapture log("core::base::hot_reload");
    platform::set_env_var("KORVEL_HOT_SHADERS", platform::path_to_utf8(shaders_) + ":" +
                                                    platform::path_to_utf8(library_) + ":" +
                                                    platform::path_to_utf8(dir_ / "missing"));
    start_hot_reload(
        [tx = std::move(reload_tx)](util::SharedBytes old_spirv, util::SharedBytes new_spirv) {
            (void)tx.send(Reload{std::move(old_spirv), std::move(new_spirv)});
        });
    platform::unset_env_var("KORVEL_HOT_SHADERS");
    ASSERT_TRUE(log.wait_for("shader hot reload watching 2 file(s) in 2 dir(s)"));

    const auto next_reload = [&](std::chrono::seconds patience) -> std::optional<Reload> {
        auto received = reloads.recv_timeout(patience);
        if (!received.ok()) {
            return std::nullopt;
        }
        return std::move(*received.value);
    };
    const auto passes_seen = [&] {
        const auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("shader sources changed: ");
        });
    };

    // Every edit is one atomic step with an explicit time, so a pass never sees half of it
    // and a coarse file clock cannot hide it.
    const auto replace = [&](const fs::path& file, const std::string& text, int seconds) {
        const fs::path staged = dir_ / "staged";
        write(staged, text);
        fs::last_write_time(staged, saved + std::chrono::seconds(seconds));
        fs::rename(staged, file);
    };
    replace(source, fragment("0.0, 1.0, 0.0, 1.0"), 10);
    const Bytes green = compile(source);
    // Generous: lavapipe tests may load the machine meanwhile.
    const auto first = next_reload(std::chrono::seconds(60));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first->old_spirv, running);
    EXPECT_EQ(*first->new_spirv, green);
    EXPECT_NE(green, running);
    EXPECT_FALSE(fs::exists(platform::temp_dir() /
                            ("korvel_hot_" + std::to_string(platform::process_id()) + ".spv")));

    // A save that changes nothing sends nothing: the include's edit is the very next reload,
    // and replaces the green shader.
    const auto passes_before = passes_seen();
    fs::last_write_time(source, saved + std::chrono::seconds(20));
    for (int i = 0; i < 12000 && passes_seen() == passes_before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(passes_seen(), passes_before);
    replace(library_ / "tint.glsl", "vec4 tint(vec4 c) { return c * 0.25; }\n", 30);
    const Bytes darker = compile(source);
    // An edit made while that pass settles belongs to it and is not seen again, so the
    // include's time moves on until a pass of its own picks it up.
    std::optional<Reload> second;
    for (int attempt = 1; attempt <= 20 && !second; ++attempt) {
        second = next_reload(std::chrono::seconds(5));
        if (!second) {
            fs::last_write_time(library_ / "tint.glsl", saved + std::chrono::seconds(30 + attempt));
        }
    }
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second->old_spirv, green);
    EXPECT_EQ(*second->new_spirv, darker);
}

}  // namespace
}  // namespace core::vulkan
