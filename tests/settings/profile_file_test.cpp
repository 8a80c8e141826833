#include "settings/profile_file.h"

#include <gtest/gtest.h>

#include "tests/support/test_sandbox.h"

namespace {

using namespace std::string_literals;
using settings::ProfileFile;
using settings::ProfileWriteError;
using testing_support::TestSandbox;

struct ReadCase {
    const char* what;
    std::string file;
    std::string section;
    std::string key;
    std::string expected;  // "<default>" when the caller's default comes back
};

void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.what;
}

class ProfileReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileReadTest, FindsTheValue) {
    TestSandbox folder;
    const ProfileFile ini(folder.WriteFile("Config.ini", GetParam().file));
    EXPECT_EQ(ini.ReadString(GetParam().section, GetParam().key, "<default>"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lookups, ProfileReadTest,
    ::testing::Values(
        ReadCase{"names ignore case", "[settings]\r\nHOST=10.0.0.1\r\n", "Settings", "host",
                 "10.0.0.1"},
        ReadCase{"blanks around name and value", "[ Settings ]\n \tHost \t=  a b \t\n", "Settings",
                 "Host", "a b"},
        ReadCase{"quotes keep inner spaces", "[S]\nK= \" a \" \n", "S", "K", " a "},
        ReadCase{"single quotes too", "[S]\nK='a'\n", "S", "K", "a"},
        ReadCase{"mixed quotes stay", "[S]\nK=\"a'\n", "S", "K", "\"a'"},
        ReadCase{"lone quote stays", "[S]\nK=\"a\n", "S", "K", "\"a"},
        ReadCase{"empty value is not the default", "[S]\nK=\n", "S", "K", ""},
        ReadCase{"missing key", "[S]\nOther=1\n", "S", "K", "<default>"},
        ReadCase{"missing section", "[T]\nK=1\n", "S", "K", "<default>"},
        ReadCase{"empty file", "", "S", "K", "<default>"},
        ReadCase{"first duplicate key wins", "[S]\nK=1\nK=2\n", "S", "K", "1"},
        ReadCase{"only the first duplicate section counts", "[S]\nA=1\n[T]\n[S]\nK=2\n", "S", "K",
                 "<default>"},
        ReadCase{"key before any section belongs to none", "K=1\n[S]\n", "S", "K", "<default>"},
        ReadCase{"line without = is no key", "[S]\nK\nK=2\n", "S", "K", "2"},
        ReadCase{"comment line is no key of that name", "[S]\n;K=1\n", "S", "K", "<default>"},
        ReadCase{"value keeps = and ;", "[S]\nK=a=b;c\n", "S", "K", "a=b;c"},
        ReadCase{"UTF-8 BOM before the first section", "\xEF\xBB\xBF[S]\nK=1\n", "S", "K", "1"},
        ReadCase{"GBK value bytes as stored", "[Channels]\r\nCH1=\xB5\xE7\xB5\xC6\r\n", "Channels",
                 "CH1", "\xB5\xE7\xB5\xC6"},
        ReadCase{"NUL ends the value", "[S]\nK=ab\0cd\n"s, "S", "K", "ab"},
        ReadCase{"NUL in another line is harmless", "[S]\n\0\0\nK=1\n"s, "S", "K", "1"},
        ReadCase{"header without ] names the rest", "[S\nK=1\n", "S", "K", "1"},
        ReadCase{"last line without line end", "[S]\r\nK=1", "S", "K", "1"},
        ReadCase{"value cut at 2047 bytes", "[S]\nK=" + std::string(5000, 'v') + "\n", "S", "K",
                 std::string(2047, 'v')},
        ReadCase{"very long other line", "[S]\n" + std::string(1 << 20, 'x') + "\nK=1\n", "S", "K",
                 "1"}));

TEST(ProfileRead, MissingFileOrFolderInPlaceGivesTheDefault) {
    TestSandbox folder;
    std::filesystem::create_directory(folder.Dir() / "Config.ini");
    for (const auto& path : {folder.Dir() / "none.ini", folder.Dir() / "Config.ini"}) {
        const ProfileFile ini(path);
        EXPECT_FALSE(ini.Exists()) << path;
        EXPECT_EQ(ini.ReadString("S", "K", "d"), "d") << path;
        EXPECT_FALSE(ini.ReadValue("S", "K")) << path;
    }
}

struct WriteCase {
    const char* what;
    std::string before;
    std::string section;
    std::string key;
    std::string value;
    std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* out) {
    *out << c.what;
}

class ProfileWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWriteTest, ChangesOnlyTheValue) {
    TestSandbox folder;
    const auto path = folder.WriteFile("Config.ini", GetParam().before);
    const ProfileFile ini(path);
    ini.WriteString(GetParam().section, GetParam().key, GetParam().value);
    EXPECT_EQ(TestSandbox::ReadFile(path), GetParam().after);
    EXPECT_EQ(ini.ReadString(GetParam().section, GetParam().key, "<default>"), GetParam().value);
}

// A file as people keep it: comments, blank lines, GBK captions, other sections.
const std::string kHandEdited =
    "; relay panel\r\n"
    "[Settings]\r\n"
    "Title=\xBC\xCC\xB5\xE7\xC6\xF7\r\n"
    "host = 10.0.0.1 \r\n"
    "Extra=keep me\r\n"
    "\r\n"
    "[Channels]\r\n"
    "CH1=\xB5\xE7\xB5\xC6\r\n";

INSTANTIATE_TEST_SUITE_P(
    Writes, ProfileWriteTest,
    ::testing::Values(
        WriteCase{
            "replace in place keeps everything else", kHandEdited, "SETTINGS", "Host",
            "192.168.1.7",
            "; relay panel\r\n[Settings]\r\nTitle=\xBC\xCC\xB5\xE7\xC6\xF7\r\n"
            "host = 192.168.1.7\r\nExtra=keep me\r\n\r\n[Channels]\r\nCH1=\xB5\xE7\xB5\xC6\r\n"},
        WriteCase{"new key goes after the section's last line, with CRLF", kHandEdited, "Settings",
                  "Device", "ABC",
                  "; relay panel\r\n[Settings]\r\nTitle=\xBC\xCC\xB5\xE7\xC6\xF7\r\n"
                  "host = 10.0.0.1 \r\nExtra=keep me\r\nDevice=ABC\r\n\r\n[Channels]\r\n"
                  "CH1=\xB5\xE7\xB5\xC6\r\n"},
        WriteCase{"new section at the end", kHandEdited, "UseNC", "CH3", "1",
                  kHandEdited + "[UseNC]\r\nCH3=1\r\n"},
        WriteCase{"LF file gets LF lines", "[A]\nx=1\n", "B", "y", "2", "[A]\nx=1\n[B]\ny=2\n"},
        WriteCase{"last line without line end", "[A]\nx=1", "A", "y", "2", "[A]\nx=1\ny=2"},
        WriteCase{"section at the end of a file without line end", "[A]\r\nx=1", "B", "y", "2",
                  "[A]\r\nx=1\r\n[B]\r\ny=2\r\n"},
        WriteCase{"empty file", "", "S", "K", "v", "[S]\r\nK=v\r\n"},
        WriteCase{"only the first duplicate key changes", "[S]\nK=1\nK=2\n", "S", "K", "3",
                  "[S]\nK=3\nK=2\n"},
        WriteCase{"quoted old value is replaced whole", "[S]\nK=\"a b\"  \n", "S", "K", "c",
                  "[S]\nK=c\n"},
        WriteCase{"empty value", "[S]\nK=1\n", "S", "K", "", "[S]\nK=\n"},
        WriteCase{"BOM and NUL bytes elsewhere survive", "\xEF\xBB\xBF[S]\nN=a\0b\nK=1\n"s, "S",
                  "K", "2", "\xEF\xBB\xBF[S]\nN=a\0b\nK=2\n"s}));

TEST(ProfileWrite, ALinkStaysALinkToTheRewrittenFile) {
    TestSandbox folder;
    const auto shared = folder.WriteFile("shared/Config.ini", "[Settings]\r\nHost=a\r\n");
    std::filesystem::create_directories(folder.Dir() / "app");
    std::filesystem::create_symlink(shared, folder.Dir() / "app/Config.ini");
    const ProfileFile ini(folder.Dir() / "app/Config.ini");
    ini.WriteString("Settings", "Host", "b");
    EXPECT_TRUE(std::filesystem::is_symlink(ini.Path()));
    EXPECT_EQ(TestSandbox::ReadFile(shared), "[Settings]\r\nHost=b\r\n");
}

TEST(ProfileWrite, CreatesAMissingFile) {
    TestSandbox folder;
    const ProfileFile ini(folder.Dir() / "new.ini");
    ini.WriteString("Settings", "Host", "h");
    EXPECT_EQ(TestSandbox::ReadFile(ini.Path()), "[Settings]\r\nHost=h\r\n");
}

TEST(ProfileWrite, FailureThrowsWithTheFullPathAndKeepsTheOldFile) {
    TestSandbox folder;
    const auto blocker = folder.WriteFile("plain-file", "old");
    std::filesystem::create_directory(folder.Dir() / "folder.ini");
    const auto good = folder.WriteFile("good.ini", "[S]\nK=1\n");
    struct Failure {
        std::filesystem::path path;
        std::string value;
    };
    const Failure failures[] = {
        {blocker / "Config.ini", "v"},       // parent is a regular file
        {folder.Dir() / "folder.ini", "v"},  // a folder where the file should be
        {good, "two\nlines"},                // would add a line to the file
        {good, "nul\0byte"s},
    };
    for (const auto& failure : failures) {
        try {
            ProfileFile(failure.path).WriteString("S", "K", failure.value);
            ADD_FAILURE() << "no error for " << failure.path;
        } catch (const ProfileWriteError& error) {
            EXPECT_EQ(error.what(), "Unable to write to " + failure.path.string());
        }
    }
    EXPECT_EQ(TestSandbox::ReadFile(blocker), "old");
    EXPECT_TRUE(std::filesystem::is_directory(folder.Dir() / "folder.ini"));
    EXPECT_EQ(TestSandbox::ReadFile(good), "[S]\nK=1\n");
    // No half-written temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Dir()), {}), 3);
}

TEST(ProfileWrite, ErrorNamesTheFullPathOfARelativeOne) {
    TestSandbox folder;
    folder.WriteFile("plain-file", "");
    const auto oldDir = std::filesystem::current_path();
    std::filesystem::current_path(folder.Dir());
    try {
        ProfileFile("plain-file/Config.ini").WriteString("S", "K", "v");
        ADD_FAILURE() << "no error";
    } catch (const ProfileWriteError& error) {
        EXPECT_EQ(error.what(),
                  "Unable to write to " + (folder.Dir() / "plain-file/Config.ini").string());
    }
    std::filesystem::current_path(oldDir);
}

}  // namespace
