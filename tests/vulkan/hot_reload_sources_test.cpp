/*
 * Checks the steps that find which shader files exist and what each one includes. include_name
 * reads one line, shader_file_kind sorts files by extension, list_shader_sources lists folders,
 * and scan_shader_includes follows includes from file to file and appends what it finds to the
 * caller's list. The fixture writes small source trees into a scratch folder, and the expected
 * lists fix the order of results as well as their content.
 */
#include "vulkan/hot_reload_sources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace core::vulkan {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

TEST(ShaderIncludeLine, NamesTheQuotedFile) {
    struct Case {
        const char* line;
        std::optional<std::string> name;
    };
    // Space before the # and after the directive is optional, and the name ends at the next quote,
    // so "two" wins over "three". Angle brackets, a missing closing quote and a commented line
    // give no name.
    const Case cases[] = {
        {"#include \"common.glsl\"", "common.glsl"},
        {" \t #include \"a/b.inc\"  // shared", "a/b.inc"},
        {"#include\"tight.h\"", "tight.h"},
        {"#include \"two\" \"three\"", "two"},
        {"#include \"\"", ""},
        {"#include <system.glsl>", std::nullopt},
        {"#include \"unclosed.glsl", std::nullopt},
        {"// #include \"commented.glsl\"", std::nullopt},
        {"#version 450", std::nullopt},
        {"   ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(include_name(c.line), c.name) << c.line;
    }
}

TEST(ShaderFileKind, ByExtension) {
    struct Case {
        const char* file;
        std::optional<ShaderFileKind> kind;
    };
    // Only the last extension counts, so a.vert.spv is not taken for a source. The match is
    // case-sensitive, and a bare "vert" has no extension at all.
    const Case cases[] = {
        {"a.vert", ShaderFileKind::Stage},  {"a.frag", ShaderFileKind::Stage},
        {"a.comp", ShaderFileKind::Stage},  {"a.glsl", ShaderFileKind::Include},
        {"a.inc", ShaderFileKind::Include}, {"a.h", ShaderFileKind::Include},
        {"a.vert.spv", std::nullopt},       {"a.geom", std::nullopt},
        {"a.VERT", std::nullopt},           {"vert", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shader_file_kind(c.file), c.kind) << c.file;
    }
}

class ShaderSources : public korvel_test::ScratchDirTest {
  protected:
    ShaderSources() : ScratchDirTest("korvel_hot_sources_") {}

    fs::path write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        // Scan results are compared with this path as it stands, so it is made canonical in case
        // the scratch folder is reached through a link.
        return fs::canonical(path);
    }
    Paths scan(const fs::path& file, const Paths& folders) {
        Paths found;
        scan_shader_includes(file, folders, found);
        return found;
    }
};

TEST_F(ShaderSources, ListsDirectShaderFilesFolderByFolder) {
    const fs::path a = dir_ / "a";
    const fs::path b = dir_ / "b";
    write(b / "z.frag", "");
    write(a / "y.vert", "");
    write(a / "x.glsl", "");
    write(a / "readme.md", "");
    write(a / "deep" / "w.vert", "");
    // A directory with a shader extension must not be listed as a file.
    fs::create_directories(a / "dir.comp");

    const Paths listed = list_shader_sources({b, dir_ / "missing", a});
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0], b / "z.frag");
    // Within a folder the listing keeps the directory's own order, whatever it is.
    const Paths from_a(listed.begin() + 1, listed.end());
    // This form of is_permutation reads as many expected paths as from_a holds. The size assertion
    // above makes that exactly two, so it cannot run past the list.
    EXPECT_TRUE(std::is_permutation(from_a.begin(), from_a.end(),
                                    Paths{a / "y.vert", a / "x.glsl"}.begin()));
}

TEST_F(ShaderSources, IncludesResolveBesideTheFileFirstThenInTheFolders) {
    const fs::path one = dir_ / "one";
    const fs::path two = dir_ / "two";
    const fs::path own = dir_ / "own";
    // The text mixes line endings on purpose: a carriage return after the first include and no
    // newline after the last. The missing file must be passed over without ending the scan.
    const fs::path source = write(own / "main.frag",
                                  "#version 450\n"
                                  "#include \"near.glsl\"\r\n"
                                  "#include \"shared.glsl\"\n"
                                  "#include \"missing.glsl\"\n"
                                  "#include \"sub/deep.inc\"");
    const fs::path near_own = write(own / "near.glsl", "");
    write(one / "near.glsl", "");
    const fs::path shared_two = write(two / "shared.glsl", "#include \"leaf.h\"\n");
    write(dir_ / "three" / "shared.glsl", "");
    const fs::path leaf = write(two / "leaf.h", "");
    const fs::path deep = write(one / "sub" / "deep.inc", "");

    // shared.glsl: the first folder that has it wins; leaf.h is found beside shared.glsl.
    EXPECT_EQ(scan(source, {one, two, dir_ / "three"}), (Paths{near_own, shared_two, leaf, deep}));
}

TEST_F(ShaderSources, AnIncludeCycleEndsWithEveryFileScannedOnce) {
    const fs::path a = write(dir_ / "a.glsl", "#include \"b.glsl\"\n#include \"a.glsl\"\n");
    const fs::path b = write(dir_ / "b.glsl", "#include \"a.glsl\"\n#include \"b.glsl\"\n");
    // The starting file is not listed by itself. It appears here because b includes it, which is
    // why b comes first.
    EXPECT_EQ(scan(a, {}), (Paths{b, a}));
}

TEST_F(ShaderSources, IncludesAreFoundThroughOtherSpellingsOfTheSamePath) {
    const fs::path common = write(dir_ / "lib" / "common.glsl", "");
    const fs::path source = write(dir_ / "src" / "main.vert", "#include \"../lib/common.glsl\"\n");
    // The include is written with a dot-dot, yet the result must equal the canonical path, so that
    // one file does not appear under two names.
    EXPECT_EQ(scan(source, {}), Paths{common});
    // A file that does not exist gives an empty list and no exception.
    EXPECT_TRUE(scan(dir_ / "unreadable.vert", {dir_}).empty());
}

}  // namespace
}  // namespace core::vulkan
