// A save reaches the disk in the right order: the new file's bytes are synced before it is
// renamed over the old one, and the folder is synced after the rename, so a power cut leaves
// the old file or the new one. This program puts its own fsync and rename in front of the C
// library's (the settings library is linked in statically, so its calls land here) and
// records which file each call was aimed at.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "settings/profile_file.h"
#include "tests/support/test_sandbox.h"

namespace {

struct Call {
    std::string what;  // "fsync" or "rename"
    std::string path;  // the synced file or folder; the rename's target
    std::string from;  // the rename's source
};

std::vector<Call> calls;
bool failFileSync = false;

std::string PathOf(int fd) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

}  // namespace

extern "C" int fsync(int fd) {
    using RealFsync = int (*)(int);
    static const auto real = reinterpret_cast<RealFsync>(dlsym(RTLD_NEXT, "fsync"));
    const std::string path = PathOf(fd);
    calls.push_back({"fsync", path, {}});
    if (failFileSync && !std::filesystem::is_directory(path)) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    using RealRename = int (*)(const char*, const char*);
    static const auto real = reinterpret_cast<RealRename>(dlsym(RTLD_NEXT, "rename"));
    calls.push_back({"rename", std::filesystem::absolute(to).string(),
                     std::filesystem::absolute(from).string()});
    return real(from, to);
}

namespace {

using testing_support::TestSandbox;

class SyncCallsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        calls.clear();
        failFileSync = false;
        // The sandbox's own path, links resolved, as /proc/self/fd names files.
        folder_ = std::filesystem::canonical(sandbox_.Dir());
        ini_ = folder_ / "Config.ini";
        std::ofstream(ini_) << "[Settings]\nHost=127.0.0.1\n";
    }

    TestSandbox sandbox_;
    std::filesystem::path folder_;
    std::filesystem::path ini_;
};

TEST_F(SyncCallsTest, NewFileIsSyncedBeforeTheRenameAndTheFolderAfterIt) {
    settings::ProfileFile(ini_).WriteString("Settings", "Host", "127.0.0.2");

    std::size_t renameAt = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].what == "rename" && calls[i].path == ini_.string()) renameAt = i;
    ASSERT_LT(renameAt, calls.size()) << "the new file was not renamed over Config.ini";
    const std::string temporary = calls[renameAt].from;

    bool fileSynced = false;
    for (std::size_t i = 0; i < renameAt; ++i)
        fileSynced = fileSynced || (calls[i].what == "fsync" && calls[i].path == temporary);
    EXPECT_TRUE(fileSynced) << "the new file's bytes were not synced before the rename";

    bool folderSynced = false;
    for (std::size_t i = renameAt + 1; i < calls.size(); ++i)
        folderSynced = folderSynced || (calls[i].what == "fsync" && calls[i].path == folder_);
    EXPECT_TRUE(folderSynced) << "the folder was not synced after the rename";
    EXPECT_EQ(ReadAll(ini_), "[Settings]\nHost=127.0.0.2\n");
}

TEST_F(SyncCallsTest, AFailedSyncKeepsTheOldFileAndLeavesNoTemporary) {
    failFileSync = true;
    EXPECT_THROW(settings::ProfileFile(ini_).WriteString("Settings", "Host", "127.0.0.2"),
                 settings::ProfileWriteError);
    EXPECT_EQ(ReadAll(ini_), "[Settings]\nHost=127.0.0.1\n");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Config.ini"});
}

}  // namespace
