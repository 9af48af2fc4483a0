/*
 * Checks how the hot reload setting becomes a list of folders and how a shader source maps to its
 * compiled file. The setting is first split into candidates, and existing_folders then drops those
 * that are not directories. compiled_spirv_path sends sources inside the tree to the build folder
 * and leaves others with a .spv file beside them. The last test ties that path to the real build
 * by comparing bytes.
 */
#include "vulkan/hot_reload_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "embedded/vulkan_shaders.h"
#include "support/scratch_dir.h"

namespace core::vulkan {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

TEST(HotShaderSetting, NamesTheFoldersToWatch) {
    const Paths development{"/tree/core/shader", "/tree/app/shader"};
    struct Case {
        const char* label;
        std::optional<std::string> value;
        std::optional<Paths> expected;
    };
    // The value "1" stands for the development folders, while other text is split at each colon
    // with no check that the folders exist. ":/a::" has three colons and so gives four pieces.
    const Case cases[] = {
        {"unset", std::nullopt, std::nullopt},
        {"not UTF-8", std::string("/a\xff", 3), std::nullopt},
        {"empty", "", development},
        {"one", "1", development},
        {"one folder", "/work/shaders", Paths{"/work/shaders"}},
        {"a list", "/a:b/c", Paths{"/a", "b/c"}},
        {"empty pieces stay", ":/a::", Paths{"", "/a", "", ""}},
        {"a drive letter is split too", "C:\\work\\shaders", Paths{"C", "\\work\\shaders"}},
        {"other digits are folders", "11", Paths{"11"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hot_shader_folder_candidates(c.value, development), c.expected) << c.label;
    }
}

class HotReloadFolders : public korvel_test::ScratchDirTest {
  protected:
    HotReloadFolders() : ScratchDirTest("korvel_hot_folders_") {}
};

TEST_F(HotReloadFolders, OnlyExistingDirectoriesAreWatchedInTheirOrder) {
    fs::create_directories(dir_ / "b");
    fs::create_directories(dir_ / "a");
    // A plain file exists too, so this shows that existence alone does not get a path into the
    // list.
    std::ofstream(dir_ / "file") << "x";

    // The expected order is b before a, as passed in, so a sorted result would fail.
    EXPECT_EQ(existing_folders({dir_ / "b", dir_ / "missing", "", dir_ / "file", dir_ / "a"}),
              (Paths{dir_ / "b", dir_ / "a"}));
    // A checkout that is not on this machine leaves nothing to watch.
    EXPECT_TRUE(existing_folders(development_shader_folders(dir_ / "no_tree")).empty());
}

TEST(HotReloadTree, DevelopmentFoldersLieInTheSourceTree) {
    const fs::path tree = "/src/korvel";
    EXPECT_EQ(development_shader_folders(tree),
              (Paths{tree / "core" / "shader", tree / "app" / "shader", tree / "terrain" / "shader",
                     tree / "lab" / "shader"}));
}

TEST_F(HotReloadFolders, CompiledBytesOfTreeSourcesComeFromTheBuild) {
    const fs::path tree = dir_ / "tree";
    const fs::path build = dir_ / "build" / "shaders";
    fs::create_directories(tree / "core" / "shader");
    struct Case {
        const char* label;
        fs::path source;
        fs::path expected;
    };
    // The path has to be resolved before it is compared: core/../app lies under app in the build
    // folder. The comparison must also go by whole path parts, since "tree2" starts with the text
    // "tree" but is not inside it.
    const Case cases[] = {
        {"in the tree", tree / "core" / "shader" / "a.vert",
         build / "core" / "shader" / "a.vert.spv"},
        {"through a dot-dot", tree / "core" / ".." / "app" / "shader" / "b.frag",
         build / "app" / "shader" / "b.frag.spv"},
        {"outside the tree", dir_ / "elsewhere" / "c.comp", dir_ / "elsewhere" / "c.comp.spv"},
        {"beside the tree with its name as a prefix", dir_ / "tree2" / "d.vert",
         dir_ / "tree2" / "d.vert.spv"},
    };
    for (const Case& c : cases) {
        // Both sides are normalised so that a dot-dot or a link in the scratch path cannot make
        // equal files differ. The weak form is needed because these files are never created.
        EXPECT_EQ(fs::weakly_canonical(compiled_spirv_path(c.source, tree, build)),
                  fs::weakly_canonical(c.expected))
            << c.label;
    }
    EXPECT_EQ(compiled_spirv_path(tree / "x.vert", "", ""), tree / "x.vert.spv");
}

// The bytes the watcher takes as running for an engine shader are the ones the build embeds,
// so the first recompile finds the pipelines that use them.
TEST(HotReloadTree, EngineShadersRunTheBytesTheBuildLeftForTheWatcher) {
    const fs::path source = fs::path(KORVEL_SOURCE_DIR) / "core" / "shader" / "shadow.vert";
    const fs::path compiled = compiled_spirv_path(source);
    std::ifstream in(compiled, std::ios::binary);
    // The compiled file exists only after a build on this machine, so its absence skips the test
    // instead of failing it.
    if (!in) {
        GTEST_SKIP() << "no build tree at " << compiled.string();
    }
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    const auto embedded = embedded::vulkan_shaders::shadow_vert.bytes();
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(embedded.begin(), embedded.end()));
}

}  // namespace
}  // namespace core::vulkan
