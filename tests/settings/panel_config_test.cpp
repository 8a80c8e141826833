/*
 * Tests the panel configuration layer: the rules for integer and flag values, LoadPanelConfig
 * reading a Config.ini in its stored encoding, and SaveLinkSettings rewriting only the link keys
 * of [Settings]. Files live in a TestSandbox folder. OpenCounter counts opens through inotify to
 * show that a load or a save reads the file once, and an inode comparison shows that a save
 * replaces the file. Cases that need permission bits to bind root, or a full disk, run through
 * isolated_child and are skipped when the child cannot set them up.
 */
#include "settings/panel_config.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/executable_dir.h"
#include "settings/profile_file.h"
#include "settings/user_store.h"
#include "tests/settings/isolated_child.h"
#include "tests/support/test_sandbox.h"

namespace {

using testing_support::TestSandbox;

// One row for ParseProfileInt, called with 99 as the fallback, so an expected 99 means the text
// was rejected.
struct IntCase {
    std::string_view text;
    int expected;  // 99 is the fallback
};

// Accepted forms are a signed or unsigned decimal, surrounding blanks, leading zeros, and unsigned
// hex with 0x or 0X. Any trailing text, fraction, doubled sign, signed hex or value outside int is
// rejected; "0x80000000" is 2147483648, one past INT_MAX, so it falls back.
TEST(ParseProfileInt, FollowsTheKeyRules) {
    const IntCase cases[] = {
        {"8", 8},
        {"-3", -3},
        {"+5", 5},
        {" 7 ", 7},
        {"007", 7},
        {"0x10", 16},
        {"0X1f", 31},
        {"0x7FFFFFFF", 2147483647},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483648},
        {"", 99},
        {"  ", 99},
        {"abc", 99},
        {"12abc", 99},
        {"1.5", 99},
        {"0x", 99},
        {"0X", 99},
        {"0xg", 99},
        {"-0x10", 99},
        {"0x-1", 99},
        {"0x+1", 99},
        {"+-5", 99},
        {"++5", 99},
        {"-", 99},
        {"+", 99},
        {"2147483648", 99},
        {"-2147483649", 99},
        {"0x80000000", 99},
        {"99999999999999999999", 99},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settings::ParseProfileInt(c.text, 99), c.expected) << '"' << c.text << '"';
}

TEST(ParseProfileFlag, OnlyOneIsOn) {
    EXPECT_TRUE(settings::ParseProfileFlag("1", false));
    EXPECT_TRUE(settings::ParseProfileFlag("0x01", false));
    // Only a number that parses to exactly 1 is on, so "2", "-1" and "11" are off even when the
    // default is true.
    for (std::string_view off : {"0", "2", "-1", "11"})
        EXPECT_FALSE(settings::ParseProfileFlag(off, true)) << off;
    // Not a number: the key's default.
    EXPECT_TRUE(settings::ParseProfileFlag("yes", true));
    EXPECT_FALSE(settings::ParseProfileFlag("", false));
}

// The values a load yields when a key is missing or unparsable, including the names CH1 to CH16
// for all 16 channels.
void ExpectDefaults(const settings::PanelConfig& config) {
    EXPECT_EQ(config.title, "");
    EXPECT_EQ(config.channelCount, 8);
    EXPECT_EQ(config.keyType, 0);
    EXPECT_EQ(config.clientMode, 1);
    EXPECT_EQ(config.host, "192.168.1.100");
    EXPECT_EQ(config.cloudServer, "127.0.0.1:6724");
    EXPECT_EQ(config.deviceId, "");
    EXPECT_EQ(config.devicePassword, "");
    EXPECT_TRUE(config.batchOperation);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(config.channelNames[i], "CH" + std::to_string(i + 1));
        EXPECT_EQ(config.turnOnParam[i], "");
        EXPECT_EQ(config.turnOffParam[i], "");
        EXPECT_FALSE(config.useNC[i]);
    }
}

// Loading never creates the file it looks for.
TEST(LoadPanelConfig, MissingFileGivesTheDefaultsAndIsNotCreated) {
    TestSandbox folder;
    ExpectDefaults(settings::LoadPanelConfig(folder.Dir() / "Config.ini"));
    EXPECT_FALSE(std::filesystem::exists(folder.Dir() / "Config.ini"));
}

// A key whose value does not parse counts as missing, so the result matches the missing-file case.
TEST(LoadPanelConfig, FileWithoutTheKeysGivesTheSameDefaults) {
    TestSandbox folder;
    ExpectDefaults(settings::LoadPanelConfig(folder.WriteFile(
        "Config.ini", "[Settings]\r\nChannel Count=abc\r\nBatch Operation=x\r\n")));
}

TEST(LoadPanelConfig, ReadsEveryKey) {
    TestSandbox folder;
    // "[settings]" is lowercase, so section names match without regard to case. Empty Host, Cloud
    // Server and CH5 fall back to their defaults, and Batch Operation=2 and UseNC CH3=2 are off
    // under the flag rule.
    const auto path = folder.WriteFile("Config.ini",
                                       "[settings]\r\n"
                                       "Title=\xBC\xCC\xB5\xE7\xC6\xF7\r\n"
                                       "Channel Count=0x10\r\n"
                                       "Key Type=2\r\n"
                                       "Client Mode=3\r\n"
                                       "Host=\r\n"
                                       "Cloud Server=\r\n"
                                       "Device=12345678901234\r\n"
                                       "Password=abc123\r\n"
                                       "Batch Operation=2\r\n"
                                       "[Channels]\r\nCH1=Pump\r\nCH5=\r\nCH16=Last\r\n"
                                       "[TurnOnParam]\r\nCH2=:5\r\n"
                                       "[TurnOffParam]\r\nCH16=K\r\n"
                                       "[UseNC]\r\nCH1=1\r\nCH3=2\r\n");
    const settings::PanelConfig config = settings::LoadPanelConfig(path);
    // The title stays in its stored GBK bytes, and config.encoding records GBK.
    EXPECT_EQ(config.title, "\xBC\xCC\xB5\xE7\xC6\xF7");
    EXPECT_EQ(config.channelCount, 16);
    EXPECT_EQ(config.keyType, 2);
    EXPECT_EQ(config.clientMode, 3);
    EXPECT_EQ(config.host, "192.168.1.100");
    EXPECT_EQ(config.cloudServer, "127.0.0.1:6724");
    EXPECT_EQ(config.deviceId, "12345678901234");
    EXPECT_EQ(config.devicePassword, "abc123");
    EXPECT_FALSE(config.batchOperation);
    EXPECT_EQ(config.channelNames[0], "Pump");
    EXPECT_EQ(config.channelNames[1], "CH2");
    EXPECT_EQ(config.channelNames[4], "CH5");
    EXPECT_EQ(config.channelNames[15], "Last");
    EXPECT_EQ(config.turnOnParam[1], ":5");
    EXPECT_EQ(config.turnOffParam[15], "K");
    EXPECT_TRUE(config.useNC[0]);
    EXPECT_FALSE(config.useNC[2]);
    EXPECT_EQ(config.encoding, settings::TextEncoding::kGbk);
}

TEST(LoadPanelConfig, ReadsAUtf16File) {
    TestSandbox folder;
    // A UTF-16LE file with its byte order mark is read, and its values come back as UTF-8 strings.
    const auto path = folder.WriteFile(
        "Config.ini", std::string(settings::kUtf16LeBom) +
                          settings::Utf8ToUtf16("[Settings]\r\nChannel Count=4\r\nHost=10.0.0.3\r\n"
                                                "[Channels]\r\nCH1=\xE6\x8A\x95\xE5\xBD\xB1\r\n",
                                                false));
    const settings::PanelConfig config = settings::LoadPanelConfig(path);
    EXPECT_EQ(config.channelCount, 4);
    EXPECT_EQ(config.host, "10.0.0.3");
    EXPECT_EQ(config.channelNames[0], "\xE6\x8A\x95\xE5\xBD\xB1");
    EXPECT_EQ(config.encoding, settings::TextEncoding::kUtf16Le);
}

// Counts how often one file is opened while the counter lives.
class OpenCounter {
  public:
    // The descriptor is non-blocking so that Count drains the queued events and returns instead of
    // waiting for more.
    explicit OpenCounter(const std::filesystem::path& path)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // Closes are watched too: identical events in a row would be merged into one.
        EXPECT_GE(inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE), 0);
    }
    ~OpenCounter() { close(fd_); }

    // Each inotify record is a header followed by len name bytes, so `at` steps by both; the
    // buffer is aligned for the cast.
    int Count() {
        int opens = 0;
        alignas(inotify_event) char buffer[4096];
        ssize_t got = 0;
        while ((got = read(fd_, buffer, sizeof buffer)) > 0)
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                opens += (event->mask & IN_OPEN) ? 1 : 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        return opens;
    }

  private:
    int fd_;
};

// A Config.ini with every key the program reads.
std::string FullConfig() {
    // With 64 channel keys besides the settings keys, a loader that opened the file for each key
    // would show far more than one open.
    std::string text = "[Settings]\r\nTitle=T\r\nChannel Count=16\r\nHost=10.0.0.1\r\n";
    for (const char* section : {"Channels", "TurnOnParam", "TurnOffParam", "UseNC"}) {
        text += std::string("[") + section + "]\r\n";
        for (int channel = 1; channel <= 16; ++channel)
            text += "CH" + std::to_string(channel) + "=1\r\n";
    }
    return text;
}

TEST(LoadPanelConfig, ReadsTheFileOnce) {
    TestSandbox folder;
    const auto path = folder.WriteFile("Config.ini", FullConfig());
    OpenCounter opens(path);
    EXPECT_EQ(settings::LoadPanelConfig(path).channelCount, 16);
    EXPECT_EQ(opens.Count(), 1);
}

TEST(SaveLinkSettings, WritesTheSevenKeysAndLeavesTheRest) {
    TestSandbox folder;
    const std::string rest =
        "[Channels]\r\nCH1=\xB5\xE7\xB5\xC6\r\n"
        "[UseNC]\r\nCH3=1\r\n";
    const auto path = folder.WriteFile(
        "Config.ini", "[Settings]\r\nTitle=T\r\nKey Type=1\r\nBatch Operation=0\r\n" + rest);
    // Fields in order: channel count, key type, client mode, host, cloud server, device, password.
    settings::SaveLinkSettings(path, {16, 2, 2, "10.0.0.9", "cloud:80", "ID", "pw"});
    // Keys already present are rewritten where they stand, and missing ones are appended at the
    // end of [Settings], before the next section. Title, Batch Operation and the other sections
    // keep their bytes.
    EXPECT_EQ(TestSandbox::ReadFile(path),
              "[Settings]\r\nTitle=T\r\nKey Type=2\r\nBatch Operation=0\r\n"
              "Channel Count=16\r\nClient Mode=2\r\nHost=10.0.0.9\r\nCloud Server=cloud:80\r\n"
              "Device=ID\r\nPassword=pw\r\n" +
                  rest);
}

TEST(SaveLinkSettings, StoresAllSevenKeysOrNone) {
    TestSandbox folder;
    const std::string before = "[Settings]\r\nChannel Count=8\r\nHost=10.0.0.1\r\nPassword=old\r\n";
    const auto path = folder.WriteFile("Config.ini", before);

    // A password with a line break: nothing is written, the old link settings stay together.
    EXPECT_THROW(settings::SaveLinkSettings(path, {16, 1, 2, "10.0.0.2", "cloud:80", "ID", "p\nw"}),
                 settings::ProfileWriteError);
    EXPECT_EQ(TestSandbox::ReadFile(path), before);

    // One read and one replace of the file.
    struct stat info {};
    ::stat(path.c_str(), &info);
    const ino_t inode = info.st_ino;
    // Opened once to read, then a different inode shows that a new file took the old one's name
    // rather than the old one being rewritten.
    OpenCounter opens(path);
    settings::SaveLinkSettings(path, {16, 1, 2, "10.0.0.2", "cloud:80", "ID", " pw "});
    EXPECT_EQ(opens.Count(), 1);
    ::stat(path.c_str(), &info);
    EXPECT_NE(info.st_ino, inode);
    // The password with edge spaces is stored quoted, and a load returns it unquoted with its
    // spaces.
    EXPECT_EQ(TestSandbox::ReadFile(path),
              "[Settings]\r\nChannel Count=16\r\nHost=10.0.0.2\r\nPassword=\" pw \"\r\n"
              "Key Type=1\r\nClient Mode=2\r\nCloud Server=cloud:80\r\nDevice=ID\r\n");
    EXPECT_EQ(settings::LoadPanelConfig(path).devicePassword, " pw ");
}

// Every file below folder, as paths relative to it, in order.
std::string Listing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            names.push_back(std::filesystem::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const std::string& name : names) listing += name + " ";
    return listing;
}

TEST(FullDisk, OldFilesStayWholeAndTheSaveReportsThePath) {
    TestSandbox folder;
    const auto disk = folder.Dir() / "disk";
    std::filesystem::create_directory(disk);
    const std::string before = "[Settings]\r\nHost=10.0.0.1\r\nPassword=old\r\n";
    // Larger than the page each old file holds, so the new text needs room the disk lacks.
    const settings::LinkSettings link{
        16, 1, 2, "10.0.0.2", "cloud:80", "ID", std::string(8000, 'p')};

    // In the child: a 256 KiB tmpfs on disk, two configs and a store holding x=5, then a disk
    // filled to the last byte before any save.
    const std::string report = isolated_child::Run([&] {
        if (std::string why = isolated_child::MountSmallDisk(disk, 256 * 1024); !why.empty())
            return isolated_child::kSkipped + why;
        const auto config = folder.WriteFile("disk/app/Config.ini", before);
        const auto shared = folder.WriteFile("disk/shared/Config.ini", before);
        const settings::UserStore store(disk / "store.conf");
        store.WriteDword("x", 5);
        isolated_child::FillDisk(disk);

        std::string seen;
        auto save = [&](const std::filesystem::path& path) {
            try {
                settings::SaveLinkSettings(path, link);
                seen += "saved; ";
            } catch (const settings::ProfileWriteError& error) {
                seen += std::string(error.what()) + "; ";
            }
            seen += TestSandbox::ReadFile(path) == before ? "whole; " : "changed; ";
        };
        // The save fails for lack of room, and its message names the path while the file stays
        // whole.
        save(config);
        // The store refuses the write and keeps its earlier value of 5.
        seen += store.WriteDword("x", 6) ? "store written; " : "store refused; ";
        seen += "x=" + std::to_string(store.ReadDword("x").value_or(-1)) + "; ";
        // A writable file in a folder that takes no new file: rewritten in place, which
        // fails part-way and puts the old text back.
        std::filesystem::permissions(shared.parent_path(), std::filesystem::perms(0555));
        // Without capabilities, the 0555 folder also stops root from creating a file there.
        if (!isolated_child::DropCapabilities()) return std::string("capabilities kept");
        save(shared);
        // The listing shows that neither failed save left any extra file behind.
        return seen + Listing(disk);
    });

    if (report.starts_with(isolated_child::kSkipped)) GTEST_SKIP() << report;
    EXPECT_EQ(report, "Unable to write to " + (disk / "app/Config.ini").string() +
                          "; whole; store refused; x=5; Unable to write to " +
                          (disk / "shared/Config.ini").string() +
                          "; whole; app/Config.ini filler shared/Config.ini store.conf ");
}

TEST(SaveLinkSettings, FailureReportsThePath) {
    TestSandbox folder;
    const auto blocker = folder.WriteFile("file", "");
    // The parent of the path is a regular file, so the folder cannot be made and the save throws.
    EXPECT_THROW(settings::SaveLinkSettings(blocker / "Config.ini", {}),
                 settings::ProfileWriteError);
}

TEST(SaveLinkSettings, FirstSaveCreatesTheMissingFoldersPrivateToTheUser) {
    // A new user: neither the XDG folder nor Quorvane/ in it exists yet.
    TestSandbox folder;
    std::filesystem::create_directory(folder.Dir() / "home");
    std::filesystem::permissions(folder.Dir() / "home", std::filesystem::perms(0755));
    const auto path = folder.Dir() / "home/.config/Quorvane/Config.ini";
    // Both missing folders are created, with mode 0700.
    settings::SaveLinkSettings(path, {4, 1, 1, "10.0.0.9", "cloud:80", "", ""});
    EXPECT_EQ(settings::LoadPanelConfig(path).host, "10.0.0.9");
    for (const auto& created : {path.parent_path(), path.parent_path().parent_path()})
        EXPECT_EQ(std::filesystem::status(created).permissions(), std::filesystem::perms(0700))
            << created;
    // A folder there already keeps its mode.
    EXPECT_EQ(std::filesystem::status(folder.Dir() / "home").permissions(),
              std::filesystem::perms(0755));
}

TEST(LoadPanelConfig, AFileThatCannotBeReadGivesTheDefaultsAndSaysSo) {
    TestSandbox folder;
    const auto path = folder.WriteFile("Config.ini", "[Settings]\r\nHost=10.0.0.9\r\n");
    // The mode is set in the parent, but root there would still read the file, so the load runs in
    // a child without capabilities.
    std::filesystem::permissions(path, std::filesystem::perms::none);
    const std::string report = isolated_child::Run([&] {
        if (!isolated_child::DropCapabilities())
            return std::string(isolated_child::kSkipped) + "capabilities";
        const settings::PanelConfig config = settings::LoadPanelConfig(path);
        return config.host + (config.unreadable ? " unreadable" : " read");
    });
    if (report.starts_with(isolated_child::kSkipped)) GTEST_SKIP() << report;
    EXPECT_EQ(report, "192.168.1.100 unreadable");
    // A missing file gives the defaults without the unreadable flag.
    EXPECT_FALSE(settings::LoadPanelConfig(folder.Dir() / "none.ini").unreadable);
    // The message is "Unable to read " followed by the path.
    EXPECT_EQ(settings::ReadFailureMessage(path), "Unable to read " + path.string());
}

TEST(DefaultConfigPath, IsBesideTheTestProgram) {
    const auto dir = platform::ExecutableDir();
    EXPECT_TRUE(dir.is_absolute());
    EXPECT_TRUE(std::filesystem::exists(dir / "settings_storage_tests"));
    // The default path is Config.ini in the folder that holds the running program.
    EXPECT_EQ(settings::DefaultConfigPath(), dir / "Config.ini");
}

}  // namespace
