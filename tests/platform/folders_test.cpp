/*
 * Checks how the temporary folder, the local data folder and a user's private temporary folder are
 * found. On Windows the private folder is only named; elsewhere it is created with mode 0700 and
 * must be a real folder of this user. If its name is already taken by something else, fallbacks
 * are tried in a fixed order, and the result is nullopt when none fits. The fixture's temp_ plays
 * the shared temporary folder, in which the tests plant files, links and foreign folders. Cases
 * that need a second owner run only as root.
 */
#include "platform/folders.h"

#include "platform/environment.h"
#include "platform/process.h"
#include "support/fresh_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace core::platform;

// Sets environment variables for one test and puts the old values back.
class SavedEnvironment {
  public:
    // Only the names given here are restored, so a test has to list each variable it changes, and
    // do so before changing it.
    explicit SavedEnvironment(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            saved_.push_back({name, env_var(name)});
        }
    }
    ~SavedEnvironment() {
        for (const auto& [name, value] : saved_) {
            // An empty optional means the variable was not set, so it is removed again and not
            // left as an empty string.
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
        // The process id keeps test programs that run side by side apart; the removal below clears
        // what an earlier process with the same id may have left.
        temp_ = temp_dir() / ("korvel_folders_" + std::to_string(process_id()));
        fs::remove_all(temp_);
        fs::create_directories(temp_);
    }
    void TearDown() override {
        std::error_code ec;
        // This form reports through ec and does not throw, so a leftover that cannot be deleted
        // does not fail the test.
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
    // An empty value counts as no folder, the same as an unset one.
    set_env_var("LOCALAPPDATA", "");
    EXPECT_FALSE(local_app_data_dir().has_value());
    unset_env_var("LOCALAPPDATA");
    EXPECT_FALSE(local_app_data_dir().has_value());
}

TEST_F(Folders, PrivateTempDirIsTheNamedFolder) {
    // Here the name carries no user id, and nothing is created.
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
    // An absolute XDG_DATA_HOME is used as it stands. A relative or empty one is ignored:
    // relative/xdg with HOME=/home/k gives /home/k/.local/share. An empty HOME counts as missing,
    // so the last two cases find no folder.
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

// lstat describes a symlink itself and not its target. st starts zeroed, so a path that does not
// exist gives mode 0.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// With lstat, a symlink to a private folder does not count as one. The mode has to be exactly
// 0700.
bool is_private_dir(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == user_id() &&
           (st.st_mode & 0777) == 0700;
}

TEST_F(Folders, PrivateTempDirIsMadeForThisUser) {
    // The user id keeps users apart in a folder they share; user 1000, for example, gets
    // drelvane-1000.
    const fs::path expected = temp_ / ("drelvane-" + std::to_string(user_id()));
    EXPECT_EQ(private_temp_dir(temp_, "drelvane"), expected);
    EXPECT_TRUE(is_private_dir(expected));

    // One of ours that others can read is made private again.
    ::chmod(expected.c_str(), 0755);
    EXPECT_EQ(private_temp_dir(temp_, "drelvane"), expected);
    EXPECT_EQ(mode_of(expected), 0700u);
}

// What others prepared under this user's name is refused, and every process of the user then
// takes the same fallback folder; with none left it is refused outright, never a folder of
// its own per process.
TEST_F(Folders, PrivateTempDirRefusesWhatOthersPrepared) {
    const std::string name = "drelvane";
    // The name that private_temp_dir tries first for this user, so each case can occupy it in
    // advance.
    const fs::path planted = temp_ / (name + "-" + std::to_string(user_id()));
    const fs::path elsewhere = temp_ / "elsewhere";
    fs::create_directories(elsewhere);
    const fs::path runtime = temp_ / "runtime";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    // The home named here does not exist, which leaves the runtime folder as the one usable
    // fallback.
    const PrivateDirFallbacks fallbacks{temp_ / "no-home", runtime};

    struct Case {
        const char* what;
        // Returns false when this user may not set the case up, and the loop then passes over it.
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
        // The last plant would block the next one, and a fallback folder from an earlier round
        // would hide whether this case makes its own. For the symlink only the link is removed, so
        // elsewhere stays.
        fs::remove_all(planted, ec);
        fs::remove_all(runtime / name, ec);
        if (!c.plant()) {
            continue;
        }
        // Each call stands for a process of its own: the supervisor, its host, stop.
        const std::optional<fs::path> chosen = private_temp_dir(temp_, name, fallbacks);
        EXPECT_EQ(chosen, runtime / name);
        // The second call finds the folder that the first one made and has to accept it.
        EXPECT_EQ(private_temp_dir(temp_, name, fallbacks), chosen);
        EXPECT_TRUE(is_private_dir(runtime / name));
        EXPECT_EQ(private_temp_dir(temp_, name), std::nullopt);
        // Nothing was created through the symlink.
        EXPECT_TRUE(fs::is_empty(elsewhere));
        std::vector<fs::path> in_temp;
        for (const auto& entry : fs::directory_iterator(temp_)) {
            in_temp.push_back(entry.path());
        }
        std::vector<fs::path> expected{planted, elsewhere, runtime};
        // Directory iteration has no fixed order, so both lists are sorted before they are
        // compared.
        std::sort(in_temp.begin(), in_temp.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(in_temp, expected);
    }
}

// The fallbacks in their order, each only when it is this user's: the home first, as HOME
// would have named it, then the runtime folder, which must be private as well.
TEST_F(Folders, PrivateTempDirFallbacksMustBeThisUsers) {
    const std::string name = "drelvane";
    const fs::path planted = temp_ / (name + "-" + std::to_string(user_id()));
    // A plain file holds the first-choice name through all the cases, so each call has to turn to
    // the fallbacks.
    ASSERT_TRUE(std::ofstream(planted).good());
    const fs::path home = temp_ / "home";
    const fs::path runtime = temp_ / "runtime";
    const fs::path missing = temp_ / "missing";
    const bool root = user_id() == 0;
    struct Case {
        const char* what;
        bool needs_root;
        std::function<void()> prepare;
        PrivateDirFallbacks fallbacks;
        std::optional<fs::path> expected;
    };
    // The home need not be private: it is made with 0755 and still accepted, as long as it is a
    // folder of this user. The runtime folder is held to more, so 0750 is refused. A home that
    // fails leads on to the runtime folder, and after that nothing is left. A relative runtime
    // path is refused, not resolved against the current folder.
    const Case cases[] = {
        {"the home first", false, [] {}, {home, runtime}, home / ".local" / "share" / name},
        {"no home: the runtime folder", false, [] {}, {missing, runtime}, runtime / name},
        {"another user's home",
         true,
         [&] { (void)::chown(home.c_str(), user_id() + 1, static_cast<gid_t>(-1)); },
         {home, runtime},
         runtime / name},
        {"a home that is a file",
         false,
         [&] {
             // The folder made for this case has to go first, or the file could not take its name.
             fs::remove_all(home);
             std::ofstream(home).put('x');
         },
         {home, runtime},
         runtime / name},
        {"a runtime folder others may enter",
         false,
         [&] { ::chmod(runtime.c_str(), 0750); },
         {missing, runtime},
         std::nullopt},
        {"another user's runtime folder",
         true,
         [&] { (void)::chown(runtime.c_str(), user_id() + 1, static_cast<gid_t>(-1)); },
         {missing, runtime},
         std::nullopt},
        {"a relative runtime folder", false, [] {}, {missing, fs::path("runtime")}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && !root) {
            continue;
        }
        std::error_code ec;
        // Both folders are rebuilt for each case, since prepare may have changed the owner, mode
        // or type of the last ones. It runs after the mkdir calls, because it alters what they
        // made.
        fs::remove_all(home, ec);
        fs::remove_all(runtime, ec);
        ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
        c.prepare();
        const std::optional<fs::path> chosen = private_temp_dir(temp_, name, c.fallbacks);
        EXPECT_EQ(chosen, c.expected);
        if (c.expected) {
            // In the home case .local/share is missing beforehand, so its parents are made as
            // well; only the last folder is checked for being private.
            EXPECT_TRUE(is_private_dir(*c.expected));
        }
    }
}

// Two real users: root has taken nobody's name in the temporary folder first. The test's own
// process (a fresh one that re-runs the test up to EXPECT_EXIT) becomes nobody.
class FoldersOfTwoUsers : public korvel_test::FreshProcessTest {};

TEST_F(FoldersOfTwoUsers, AUserWhoseTemporaryNameWasTakenGetsOneFolderInEveryProcess) {
    if (user_id() != 0) {
        GTEST_SKIP() << "acting as a second user needs root";
    }
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) {
        GTEST_SKIP() << "no user nobody";
    }
    // Copied out at once, because getpwnam returns static storage that a later call may overwrite.
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const fs::path temp = scratch() / "temp";
    // The modes are then set with chmod, which the umask does not trim: 0755 lets nobody pass
    // through the scratch folder, and 01777 is the usual mode of a shared temporary folder,
    // writable by all with the sticky bit.
    fs::create_directories(temp);
    ::chmod(scratch().c_str(), 0755);
    ::chmod(temp.c_str(), 01777);
    const fs::path taken = temp / ("drelvane-" + std::to_string(uid));
    (void)::mkdir(taken.c_str(), 0700);  // root's
    const fs::path runtime = scratch() / "runtime";
    (void)::mkdir(runtime.c_str(), 0700);
    // Left with root as its owner, the runtime folder would be refused as well.
    ASSERT_EQ(::chown(runtime.c_str(), uid, gid), 0);

    const auto as_nobody = [&] {
        // The group has to change first: after setuid the process has lost the right to change it.
        // There is no way back to root either, so this runs in the process that EXPECT_EXIT
        // starts, while the test itself stays root.
        if (::setgid(gid) != 0 || ::setuid(uid) != 0) {
            std::fputs("cannot become nobody\n", stderr);
            // Code 2 tells a failed switch of user apart from code 1, a wrong choice of folder.
            std::_Exit(2);
        }
        const PrivateDirFallbacks fallbacks{scratch() / "no-home", runtime};
        const auto first = private_temp_dir(temp, "drelvane", fallbacks);
        const auto second = private_temp_dir(temp, "drelvane", fallbacks);
        const auto none = private_temp_dir(temp, "drelvane");
        std::fprintf(stderr, "chose %s, then %s; without fallbacks %s\n",
                     first ? first->c_str() : "none", second ? second->c_str() : "none",
                     none ? none->c_str() : "none");
        // Success needs the runtime folder from both calls with fallbacks and no folder from the
        // call without them.
        std::exit(first == runtime / "drelvane" && second == first && !none ? 0 : 1);
    };
    // Besides the exit code, stderr must name the refused folder's owner and the folder used
    // instead.
    EXPECT_EXIT(as_nobody(), testing::ExitedWithCode(0),
                "Refusing temporary folder .*: it is owned by user 0; using .*runtime/drelvane");
    struct stat st {};
    // Still root here, so a folder closed to other users can be examined.
    ASSERT_EQ(::stat((runtime / "drelvane").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::is_empty(taken));
    // The one entry is the folder root made, so no folder was added per process.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp), fs::directory_iterator()), 1);
}

#endif

}  // namespace
