#include "platform/folders.h"

#include "platform/environment.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace core::platform;

// Sets environment variables for one test and puts the old values back.
class SavedEnvironment {
  public:
    explicit SavedEnvironment(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            saved_.push_back({name, env_var(name)});
        }
    }
    ~SavedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                set_env_var(name, *value);
            } else {
                unset_env_var(name);
            }
        }
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class Folders : public testing::Test {
  protected:
    void SetUp() override {
        temp_ = temp_dir() / ("korvel_folders_" + std::to_string(process_id()));
        fs::remove_all(temp_);
        fs::create_directories(temp_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(temp_, ec);
    }

    fs::path temp_;
};

TEST_F(Folders, TempDirIsAFolder) {
    EXPECT_TRUE(fs::is_directory(temp_dir()));
}

#if defined(_WIN32)

TEST_F(Folders, LocalAppDataComesFromLocalAppData) {
    SavedEnvironment saved{"LOCALAPPDATA"};
    set_env_var("LOCALAPPDATA", "C:\\Users\\k\\AppData\\Local");
    EXPECT_EQ(local_app_data_dir(), fs::path(L"C:\\Users\\k\\AppData\\Local"));
    set_env_var("LOCALAPPDATA", "");
    EXPECT_FALSE(local_app_data_dir().has_value());
    unset_env_var("LOCALAPPDATA");
    EXPECT_FALSE(local_app_data_dir().has_value());
}

TEST_F(Folders, PrivateTempDirIsTheNamedFolder) {
    EXPECT_EQ(private_temp_dir(temp_, "drelvane"), temp_ / "drelvane");
    EXPECT_FALSE(fs::exists(temp_ / "drelvane"));
}

#else

TEST_F(Folders, LocalAppDataFollowsXdgRules) {
    SavedEnvironment saved{"XDG_DATA_HOME", "HOME"};
    struct Case {
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {"/data/xdg", "/home/k", fs::path("/data/xdg")},
        {"relative/xdg", "/home/k", fs::path("/home/k/.local/share")},
        {"", "/home/k", fs::path("/home/k/.local/share")},
        {std::nullopt, "/home/k", fs::path("/home/k/.local/share")},
        {std::nullopt, "", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        c.xdg ? set_env_var("XDG_DATA_HOME", *c.xdg) : unset_env_var("XDG_DATA_HOME");
        c.home ? set_env_var("HOME", *c.home) : unset_env_var("HOME");
        EXPECT_EQ(local_app_data_dir(), c.expected) << c.xdg.value_or("(unset)");
    }
}

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 0777;
}

bool is_private_dir(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == user_id() &&
           (st.st_mode & 0777) == 0700;
}

TEST_F(Folders, PrivateTempDirIsMadeForThisUser) {
    const fs::path expected = temp_ / ("drelvane-" + std::to_string(user_id()));
    EXPECT_EQ(private_temp_dir(temp_, "drelvane"), expected);
    EXPECT_TRUE(is_private_dir(expected));

    // One of ours that others can read is made private again.
    ::chmod(expected.c_str(), 0755);
    EXPECT_EQ(private_temp_dir(temp_, "drelvane"), expected);
    EXPECT_EQ(mode_of(expected), 0700u);
}

TEST_F(Folders, PrivateTempDirRefusesWhatOthersPrepared) {
    const std::string name = "drelvane";
    const fs::path planted = temp_ / (name + "-" + std::to_string(user_id()));
    const fs::path elsewhere = temp_ / "elsewhere";
    fs::create_directories(elsewhere);

    struct Case {
        const char* what;
        std::function<bool()> plant;
    };
    const Case cases[] = {
        {"symlink", [&] { return ::symlink(elsewhere.c_str(), planted.c_str()) == 0; }},
        {"file", [&] { return std::ofstream(planted).good(); }},
        {"foreign owner",
         [&] {
             // Only root can give a folder away; others skip this case.
             return ::mkdir(planted.c_str(), 0700) == 0 &&
                    ::chown(planted.c_str(), user_id() + 1, static_cast<gid_t>(-1)) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove_all(planted, ec);
        if (!c.plant()) {
            continue;
        }
        const fs::path chosen = private_temp_dir(temp_, name);
        EXPECT_NE(chosen, planted);
        EXPECT_EQ(chosen.parent_path(), temp_);
        EXPECT_TRUE(is_private_dir(chosen));
        EXPECT_TRUE(fs::is_empty(elsewhere));
    }
}

#endif

}  // namespace
