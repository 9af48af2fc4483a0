// Writers of the data directory's files under failing storage: a full disk (the temporary file
// is /dev/full, on Linux), a flush to disk that fails (the temporary is a pipe, which cannot be
// synchronised, on Linux), a temporary that cannot be created, a rename that fails and a folder
// that cannot be made.
// The old file stays whole, and the failure is logged or returned with the path it concerns.
// (Missing files read as defaults in each reader's own tests.)

#include <gtest/gtest.h>

#include "background/background_pid.h"
#include "config_scene.h"
#include "platform/atomic_file.h"
#include "platform/instance_lock.h"
#include "settings.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"
#include "vulkan/offscreen_image_file.h"
#include "vulkan/pipeline_cache_file.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// What one writer reports: an empty text when it claims success, else the logged or returned
// failure.
using Writer = std::function<std::string(const fs::path& target)>;

std::string logged(const char* target, const std::function<void()>& write) {
    korvel_test::TargetLogCapture log(target);
    write();
    std::string text;
    for (const std::string& line : log.lines()) {
        if (line.rfind("Failed", 0) == 0) {
            text += line;
        }
    }
    return text;
}

struct WriterCase {
    const char* name;
    const char* file;
    // Where the writer puts the new contents first: this name, or, with none, the calling
    // thread's own temporary (platform::temporary_path_for).
    const char* temp;
    Writer write;

    fs::path temp_for(const fs::path& target) const {
        return temp != nullptr ? target.parent_path() / temp
                               : core::platform::temporary_path_for(target);
    }
};

const std::vector<WriterCase>& writers() {
    static const std::vector<WriterCase> cases = {
        {"settings", "settings.txt", nullptr,
         [](const fs::path& path) {
             return logged("drelvane::settings",
                           [&] { drelvane::save_settings(drelvane::current_settings(), path); });
         }},
        {"config", "config.txt", nullptr,
         [](const fs::path& path) {
             return logged("drelvane",
                           [&] { drelvane::save_config_scene(drelvane::SceneKind::Fire, path); });
         }},
        {"image", "shot.png", nullptr,
         [](const fs::path& path) -> std::string {
             const std::vector<std::uint8_t> pixels(4 * 4 * 4, 200);
             auto written = core::vulkan::write_image_file(path, pixels, 4, 4, 4);
             return written.ok() ? "" : written.error().description();
         }},
        {"pipeline cache", "pipeline_cache_app.bin", "pipeline_cache_app.partial",
         [](const fs::path& path) -> std::string {
             const std::vector<std::uint8_t> bytes(64, 7);
             // Its failures are dropped by design: only the kept file is checked.
             return core::vulkan::write_file_atomic(path, bytes) ? "" : "Failed";
         }},
        {"process id", "background.pid", nullptr,
         [](const fs::path& path) -> std::string {
             auto locked = core::platform::InstanceLock::try_acquire(path);
             if (locked.ok()) {
                 return "";
             }
             // Nothing may take the kept file for a running supervisor.
             EXPECT_FALSE(core::platform::InstanceLock::is_held(path));
             EXPECT_FALSE(drelvane::background::read_background_pid(path).alive);
             return locked.error().description();
         }},
    };
    return cases;
}

#ifndef _WIN32
// A named pipe at `path` with a reader draining it: writes into it succeed, and the flush to
// disk after them fails, as a pipe has no disk to reach.
class DrainedPipe {
  public:
    explicit DrainedPipe(const fs::path& path) {
        EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
        // Opened without waiting for a writer, so a writer that never comes costs nothing.
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(fd_, 0);
        reader_ = std::thread([this] {
            char buffer[4096];
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 20) > 0 && ::read(fd_, buffer, sizeof(buffer)) <= 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
        });
    }
    DrainedPipe(const DrainedPipe&) = delete;
    DrainedPipe& operator=(const DrainedPipe&) = delete;
    ~DrainedPipe() {
        stop_ = true;
        reader_.join();
        ::close(fd_);
    }

  private:
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};
#endif

class FileFailures : public korvel_test::ScratchDirTest {
  protected:
    FileFailures() : ScratchDirTest("korvel_file_failures_") {}
};

TEST_F(FileFailures, AFailedWriteKeepsTheOldFileWholeAndSaysWhere) {
    struct Storage {
        const char* name;
        const char* step;  // the step that fails, as the failure names it
        // Spoils the temporary file's place beside `target`; what it returns is kept for the
        // write.
        std::function<std::shared_ptr<void>(const fs::path& temp)> spoil;
    };
    std::vector<Storage> storages = {
        {"temporary cannot be created", "Cannot create",
         [](const fs::path& temp) {
             fs::create_directories(temp / "inside");
             return nullptr;
         }},
    };
#ifndef _WIN32
    storages.push_back({"full disk", "Cannot write", [](const fs::path& temp) {
                            fs::create_symlink("/dev/full", temp);
                            return nullptr;
                        }});
    storages.push_back(
        {"flush fails", "Cannot flush", [](const fs::path& temp) -> std::shared_ptr<void> {
             return std::make_shared<DrainedPipe>(temp);
         }});
#endif
    const std::string old_text = "the old contents\n";
    for (const WriterCase& writer : writers()) {
        for (const Storage& storage : storages) {
            SCOPED_TRACE(std::string(writer.name) + ", " + storage.name);
            const fs::path folder = dir_ / (std::string(writer.name) + storage.name);
            fs::create_directories(folder);
            const fs::path target = folder / writer.file;
            std::ofstream(target, std::ios::binary) << old_text;
            const std::shared_ptr<void> spoiled = storage.spoil(writer.temp_for(target));

            const std::string failure = writer.write(target);
            ASSERT_FALSE(failure.empty()) << "the write claimed success";
            if (failure != "Failed") {
                EXPECT_NE(failure.find(folder.string()), std::string::npos) << failure;
                EXPECT_NE(failure.find(storage.step), std::string::npos) << failure;
            }
            EXPECT_EQ(read(target), old_text);
        }
    }
}

// A rename that fails (the target's name is taken by a folder) leaves that folder as it was and
// no temporary behind.
TEST_F(FileFailures, AFailedRenameLeavesTheTargetAndNoTemporary) {
    for (const WriterCase& writer : writers()) {
        SCOPED_TRACE(writer.name);
        const fs::path folder = dir_ / (std::string(writer.name) + " rename");
        const fs::path target = folder / writer.file;
        fs::create_directories(target);
        std::ofstream(target / "kept") << "kept";

        const std::string failure = writer.write(target);
        ASSERT_FALSE(failure.empty()) << "the write claimed success";
        if (failure != "Failed") {
            EXPECT_NE(failure.find(folder.string()), std::string::npos) << failure;
        }
        EXPECT_EQ(read(target / "kept"), "kept");
        EXPECT_FALSE(fs::exists(writer.temp_for(target)));
    }
}

// A data directory that cannot be made (here below a file) fails every write with its path and
// leaves nothing behind.
TEST_F(FileFailures, AFolderThatCannotBeMadeFailsWithItsPath) {
    const fs::path blocker = dir_ / "data";
    std::ofstream(blocker) << "a file where the folder should be";
    for (const WriterCase& writer : writers()) {
        SCOPED_TRACE(writer.name);
        const fs::path target = blocker / "korvel" / writer.file;
        const std::string failure = writer.write(target);
        ASSERT_FALSE(failure.empty());
        if (failure != "Failed") {
            EXPECT_NE(failure.find(blocker.string()), std::string::npos) << failure;
        }
        EXPECT_FALSE(fs::exists(target));
    }
}

}  // namespace
