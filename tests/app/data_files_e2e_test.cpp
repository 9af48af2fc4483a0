// The built drelvane with something hostile where one of its data files should be: a named
// pipe, a folder, a loop of links, a link to /dev/zero, a sparse gigabyte, random bytes. Each
// time it starts, draws, ends in order on termination, and leaves the user's file as it was
// (a pipeline cache may be replaced by a real one: that is the program saving it).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/drelvane_process.h"
#include "support/drelvane_run.h"
#include "support/eventually.h"
#include "support/extend_file.h"
#include "support/private_x_server.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const fs::path kExe = fs::path(KORVEL_BINARY_DIR) / "app" / "drelvane";

// Runs at once; more would only slow each down on a busy machine.
constexpr int kParallelRuns = 6;

struct Role {
    const char* name;
    std::vector<std::string> args;
    const char* log;  // in the data directory
};

const Role kPicker{"picker", {}, "log.txt"};
// A desktop-host child for Xvfb's one monitor, run without its supervisor.
const Role kHost{"host", {"--background", "--output", "screen"}, "background_screen.txt"};

struct DataFile {
    const char* name;
    const Role& role;  // one that reads it
    bool is_cache;
};

struct Kind {
    const char* name;
    std::function<void(const fs::path&)> make;
};

std::string random_bytes(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& b : bytes) {
        b = static_cast<char>(generator() & 0xFF);
    }
    return bytes;
}

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all = {
        {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
        {"folder",
         [](const fs::path& p) {
             fs::create_directories(p);
             korvel_test::write_all(p / "kept", "kept");
         }},
        {"link loop",
         [](const fs::path& p) {
             fs::create_symlink(p.filename().string() + ".loop", p);
             fs::create_symlink(p.filename(), fs::path(p) += ".loop");
         }},
        {"link to dev zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"sparse gigabyte",
         [](const fs::path& p) {
             korvel_test::write_all(p, "");
             korvel_test::extend_file(p, std::uintmax_t{1} << 30);
         }},
        {"random bytes",
         [](const fs::path& p) { korvel_test::write_all(p, random_bytes(4096, 24)); }},
    };
    return all;
}

// What the user left at a path, enough to tell whether anything replaced or changed it.
struct Fingerprint {
    fs::file_type type = fs::file_type::none;
    std::string link;
    std::uintmax_t size = 0;
    std::string head;  // the first bytes of a regular file

    bool operator==(const Fingerprint&) const = default;
};

Fingerprint fingerprint(const fs::path& path) {
    Fingerprint f;
    std::error_code ec;
    f.type = fs::symlink_status(path, ec).type();
    if (f.type == fs::file_type::symlink) {
        f.link = fs::read_symlink(path, ec).string();
    } else if (f.type == fs::file_type::regular) {
        f.size = fs::file_size(path, ec);
        std::ifstream in(path, std::ios::binary);
        f.head.resize(64 * 1024);
        in.read(f.head.data(), static_cast<std::streamsize>(f.head.size()));
        f.head.resize(static_cast<std::size_t>(in.gcount()));
    } else if (f.type == fs::file_type::directory) {
        f.link = korvel_test::read_all(path / "kept");
    }
    return f;
}

// A cache the program wrote: a regular file with a version-one header of at least 32 bytes.
bool saved_cache(const fs::path& path) {
    if (!fs::is_regular_file(fs::symlink_status(path))) {
        return false;
    }
    const std::string bytes = korvel_test::read_all(path);
    return bytes.size() >= 32 && static_cast<unsigned char>(bytes[0]) >= 32 &&
           bytes.compare(4, 4, std::string("\x01\0\0\0", 4)) == 0;
}

// A second of the render thread's counts with at least one frame on the screen.
bool presented_a_frame(const std::string& log) {
    const std::string key = "FPS: ";
    for (std::size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
        if (std::atoi(log.c_str() + at + key.size()) > 0) {
            return true;
        }
    }
    return false;
}

using korvel_test::eventually;

struct Case {
    std::string name;
    fs::path data;
    fs::path file;
    const Role* role;
    bool is_cache;
};

// What went wrong in one run; empty when nothing did.
std::string run_case(const Case& c, const std::vector<std::string>& env) {
    const Fingerprint before = fingerprint(c.file);
    const auto log = [&] { return korvel_test::read_all(c.data / c.role->log); };
    std::string failure;
    {
        korvel_test::Drelvane program(kExe, c.data, c.data.parent_path() / (c.name + ".out"),
                                      c.role->args, env);
        if (!program.started()) {
            return "cannot start " + kExe.string();
        }
        // A busy machine takes its time to start lavapipe and build the first pipelines.
        if (!eventually([&] { return presented_a_frame(log()) || !program.running(); }, 120s) ||
            !presented_a_frame(log())) {
            failure = "no frame presented";
        }
        if (program.running()) {
            ::kill(program.pid(), SIGTERM);
            const auto code = program.wait_exit(10s);
            if (code != std::optional<int>(0)) {
                failure += program.running() ? " did not end within 10 s of SIGTERM"
                                             : " ended on SIGTERM with another code or a signal";
            }
        } else {
            failure += " ended before it was asked to";
        }
    }
    if (failure.empty() && log().find("Execution ended.") == std::string::npos) {
        failure = "no orderly shutdown";
    }
    const Fingerprint after = fingerprint(c.file);
    if (!(after == before) && !(c.is_cache && saved_cache(c.file))) {
        failure += " the file changed";
    }
    if (!failure.empty()) {
        failure += "\n" + log();
    }
    return failure;
}

class DataFilesE2e : public korvel_test::ScratchDirTest {
  protected:
    DataFilesE2e() : ScratchDirTest("drelvane_data_files_e2e_") {}

    korvel_test::PrivateXServer server_;
};

TEST_F(DataFilesE2e, EveryRoleStartsDrawsAndEndsWhateverSitsWhereItsFilesShouldBe) {
    ASSERT_TRUE(fs::exists(kExe)) << kExe;
    const DataFile files[] = {
        {"settings.txt", kPicker, false},
        {"config.txt", kPicker, false},
        {"settings.txt", kHost, false},
        {"config.txt", kHost, false},
        {"pipeline_cache_app.bin", kPicker, true},
        {"pipeline_cache_service.bin", kHost, true},
    };
    std::vector<Case> cases;
    for (const DataFile& file : files) {
        for (const Kind& kind : kinds()) {
            Case c;
            c.name = std::string(file.role.name) + " " + file.name + " " + kind.name;
            c.data = dir_ / c.name;
            c.file = c.data / file.name;
            c.role = &file.role;
            c.is_cache = file.is_cache;
            fs::create_directories(c.data);
            kind.make(c.file);
            cases.push_back(std::move(c));
        }
    }
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                                          "KORVEL_HEADLESS=1", "DISPLAY=" + server_.display()};

    std::mutex mutex;
    std::size_t next = 0;
    std::vector<std::string> failures(cases.size());
    const auto started = Clock::now();
    std::vector<std::thread> runners;
    for (int r = 0; r < kParallelRuns; ++r) {
        runners.emplace_back([&] {
            for (;;) {
                std::size_t index = 0;
                {
                    std::lock_guard lock(mutex);
                    if (next == cases.size()) {
                        return;
                    }
                    index = next++;
                }
                failures[index] = run_case(cases[index], env);
            }
        });
    }
    for (auto& runner : runners) {
        runner.join();
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_TRUE(failures[i].empty()) << cases[i].name << ": " << failures[i];
    }
    std::cout << cases.size() << " runs in "
              << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count()
              << " s\n";
}

}  // namespace
