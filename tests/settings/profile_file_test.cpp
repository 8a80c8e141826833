/*
 * Tests the settings-file reader and writer from the outside. Each case writes raw bytes into a
 * fresh TestSandbox folder, builds a ProfileFile on that path, and then compares either what
 * ReadString, ReadValue or ReadOrWhyNot return, or the exact bytes a write leaves on disk.
 * Parameter tables drive the lookup rules and the single-key write rules. Plain tests cover UTF-16
 * files, several keys in one write, links, failures and leftover temporary files. Cases that
 * depend on permission bits or owners run the write in a child through isolated_child, and skip
 * when its report starts with isolated_child::kSkipped.
 */
#include "settings/profile_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <vector>

#include "tests/settings/isolated_child.h"
#include "tests/support/case_name.h"
#include "tests/support/test_sandbox.h"

namespace {

using namespace std::string_literals;
using settings::ProfileFile;
using settings::ProfileWriteError;
using testing_support::TestSandbox;

// Users and a group of the ownership cases (they need no entry in /etc/passwd).
constexpr uid_t kOperator = 1000;
// A second non-root user, for cases where the one who saves is not the file's owner.
constexpr uid_t kOtherOperator = 1001;
// A group that serves as a file's group in the ownership cases; the users join it only through
// their supplementary group lists.
constexpr gid_t kSharedGroup = 1500;

// One lookup: the raw file bytes, the section and key asked for, and the string ReadString must
// return. The label becomes the generated test name through CaseName.
struct ReadCase {
    const char* what;
    std::string file;
    std::string section;
    std::string key;
    // The test passes this same string as the default, so a match cannot tell a fallback from a
    // stored value spelled the same way.
    std::string expected;  // "<default>" when the caller's default comes back
};

// gtest calls this to print a parameter. Printing only the label keeps failure output short, even
// for the case whose file holds a line of 1 MiB.
void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.what;
}

class ProfileReadTest : public ::testing::TestWithParam<ReadCase> {};

// Each case gets its own sandbox, so no file from one case is seen by another, and reading works
// through a const ProfileFile.
TEST_P(ProfileReadTest, FindsTheValue) {
    TestSandbox folder;
    const ProfileFile ini(folder.WriteFile("Config.ini", GetParam().file));
    EXPECT_EQ(ini.ReadString(GetParam().section, GetParam().key, "<default>"), GetParam().expected);
}

// The table fixes the parsing rules. Names match without regard to case, and blanks around names
// and values are trimmed. One matching pair of quotes is stripped, but a lone or mixed quote
// stays. Only the first of duplicate keys or sections counts. CR, LF and CRLF each end a line. A
// NUL ends the value, and a value keeps at most 2047 bytes, so 5000 'v' bytes read back as 2047.
// The ""s literals keep embedded NUL bytes in the std::string.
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
        ReadCase{"CR alone ends a line", "[S]\rA=0\rK=1\r", "S", "K", "1"},
        ReadCase{"mixed line ends", "[T]\r\nK=0\n[S]\rK=1\r\n", "S", "K", "1"},
        ReadCase{"value cut at 2047 bytes", "[S]\nK=" + std::string(5000, 'v') + "\n", "S", "K",
                 std::string(2047, 'v')},
        ReadCase{"very long other line", "[S]\n" + std::string(1 << 20, 'x') + "\nK=1\n", "S", "K",
                 "1"}),
    [](const auto& info) { return testing_support::CaseName(info.param.what); });

// A folder at the file's path counts as no file. Exists is false, ReadString falls back to the
// default, and ReadValue gives an empty result.
TEST(ProfileRead, MissingFileOrFolderInPlaceGivesTheDefault) {
    TestSandbox folder;
    // Makes the second path exist, but as a directory instead of a regular file.
    std::filesystem::create_directory(folder.Dir() / "Config.ini");
    for (const auto& path : {folder.Dir() / "none.ini", folder.Dir() / "Config.ini"}) {
        const ProfileFile ini(path);
        EXPECT_FALSE(ini.Exists()) << path;
        EXPECT_EQ(ini.ReadString("S", "K", "d"), "d") << path;
        EXPECT_FALSE(ini.ReadValue("S", "K")) << path;
    }
}

// One single-key write: the file bytes before it, what is written, and the exact bytes expected
// afterwards.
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

// Write cases are byte-exact, so any change to spacing, line ends or order elsewhere in the file
// fails them.
class ProfileWriteTest : public ::testing::TestWithParam<WriteCase> {};

// After the byte check, reading the key back must give the written value. This is how the quoting
// rules round-trip: "pw " is stored as "\"pw \"" and reads back as "pw ".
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
        // Values the reader would change are quoted; others stay byte for byte.
        WriteCase{"trailing blank is quoted", "[S]\nK=1\n", "S", "K", "pw ", "[S]\nK=\"pw \"\n"},
        WriteCase{"leading tab is quoted", "[S]\n", "S", "K", "\tpw", "[S]\nK=\"\tpw\"\n"},
        WriteCase{"only blanks are quoted", "[S]\n", "S", "K", "  ", "[S]\nK=\"  \"\n"},
        WriteCase{"a pair of double quotes is quoted", "[S]\nK=1\n", "S", "K", "\"x\"",
                  "[S]\nK=\"\"x\"\"\n"},
        WriteCase{"a pair of single quotes is quoted", "[S]\nK=1\n", "S", "K", "'x'",
                  "[S]\nK=\"'x'\"\n"},
        WriteCase{"a bare pair of double quotes is quoted", "[S]\nK=1\n", "S", "K", "\"\"",
                  "[S]\nK=\"\"\"\"\n"},
        WriteCase{"a bare pair of single quotes is quoted", "[S]\nK=1\n", "S", "K", "''",
                  "[S]\nK=\"''\"\n"},
        WriteCase{"a lone or inner quote and inner blanks stay", "[S]\nK=1\n", "S", "K", "\"a b'",
                  "[S]\nK=\"a b'\n"},
        WriteCase{"CR-only file: value replaced in place", "[S]\rK=1\rL=2\r", "S", "K", "3",
                  "[S]\rK=3\rL=2\r"},
        WriteCase{"CR-only file gets CR lines", "[S]\rK=1\r[T]\rX=1\r", "S", "L", "2",
                  "[S]\rK=1\rL=2\r[T]\rX=1\r"},
        WriteCase{"CR-only file ending open gets a CR before the new section", "[S]\rK=1", "T", "L",
                  "2", "[S]\rK=1\r[T]\rL=2\r"},
        WriteCase{"BOM and NUL bytes elsewhere survive", "\xEF\xBB\xBF[S]\nN=a\0b\nK=1\n"s, "S",
                  "K", "2", "\xEF\xBB\xBF[S]\nN=a\0b\nK=2\n"s}),
    [](const auto& info) { return testing_support::CaseName(info.param.what); });

// The same profile text in UTF-16 with its byte-order mark.
std::string Utf16File(std::string_view utf8, bool bigEndian) {
    // bigEndian selects both the byte-order mark and the order of bytes within each 16-bit unit.
    return std::string(bigEndian ? settings::kUtf16BeBom : settings::kUtf16LeBom) +
           settings::Utf8ToUtf16(utf8, bigEndian);
}

// In a UTF-16 file, names still match without regard to case and values come back as UTF-8. A
// write keeps the same mark, byte order and CRLF line ends.
TEST(ProfileUtf16, KeysAndValuesAreReadAndTheFileStaysUtf16) {
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big endian" : "little endian");
        TestSandbox folder;
        const std::string before =
            "[Settings]\r\nTitle=\xE7\xBB\xA7\xE7\x94\xB5\xE5\x99\xA8\r\nHost=10.0.0.1\r\n";
        const auto path = folder.WriteFile("Config.ini", Utf16File(before, bigEndian));
        const ProfileFile ini(path);
        // ASSERT_TRUE returns from the whole test function, so a failed read also skips the
        // remaining byte order.
        const auto document = ini.Read();
        ASSERT_TRUE(document);
        EXPECT_EQ(document->Encoding(),
                  bigEndian ? settings::TextEncoding::kUtf16Be : settings::TextEncoding::kUtf16Le);
        EXPECT_EQ(ini.ReadString("settings", "host", "<default>"), "10.0.0.1");
        EXPECT_EQ(ini.ReadString("Settings", "Title", "<default>"),
                  "\xE7\xBB\xA7\xE7\x94\xB5\xE5\x99\xA8");

        // Host is replaced in place, and Device is added after the section's last line.
        const settings::ProfileEntry entries[] = {{"Host", "10.0.0.2"}, {"Device", "\xE6\x8A\x95"}};
        ini.WriteStrings("Settings", entries);
        EXPECT_EQ(TestSandbox::ReadFile(path),
                  Utf16File("[Settings]\r\nTitle=\xE7\xBB\xA7\xE7\x94\xB5\xE5\x99\xA8\r\n"
                            "Host=10.0.0.2\r\nDevice=\xE6\x8A\x95\r\n",
                            bigEndian));
    }
}

// Each damaged file still gives K=1 on reading. A write, however, throws with Reason::kNotText and
// must leave every byte as it was.
TEST(ProfileUtf16, AFileThatIsNotValidUtf16IsReadButNeverRewritten) {
    const struct {
        const char* what;
        std::string bytes;
    } damaged[] = {
        // Rewriting would lose the unpaired unit or the odd byte.
        {"lone surrogate in a comment", Utf16File("[S]\r\nK=1\r\n", false) + "\x3D\xD8;\0"s},
        {"odd byte length", Utf16File("[S]\r\nK=1\r\n", false) + "\x3B"},
    };
    for (const auto& file : damaged) {
        SCOPED_TRACE(file.what);
        TestSandbox folder;
        const auto path = folder.WriteFile("Config.ini", file.bytes);
        EXPECT_EQ(ProfileFile(path).ReadString("S", "K", "<default>"), "1");
        // If no exception is thrown, ADD_FAILURE records it. An exception of another type escapes
        // the catch and fails the test.
        try {
            ProfileFile(path).WriteString("S", "K", "2");
            ADD_FAILURE() << "no error";
        } catch (const ProfileWriteError& error) {
            // The file may be written; what stops the save is its content.
            EXPECT_EQ(error.what(),
                      "Unable to write to " + path.string() + ": the file cannot be read as text");
            EXPECT_EQ(error.Why(), ProfileWriteError::Reason::kNotText);
        }
        EXPECT_EQ(TestSandbox::ReadFile(path), file.bytes);
    }
}

// With no byte-order mark, the file is still recognised as UTF-16 in either byte order, and the
// rewrite adds no mark.
TEST(ProfileUtf16, AFileWithoutByteOrderMarkIsReadAndStaysUtf16WithoutOne) {
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big endian" : "little endian");
        TestSandbox folder;
        const auto path = folder.WriteFile(
            "Config.ini", settings::Utf8ToUtf16(
                              "[Settings]\r\nTitle=\xE7\xBB\xA7\r\nHost=10.0.0.1\r\n", bigEndian));
        const ProfileFile ini(path);
        EXPECT_EQ(ini.ReadString("Settings", "Host", "<default>"), "10.0.0.1");
        EXPECT_EQ(ini.ReadString("Settings", "Title", "<default>"), "\xE7\xBB\xA7");
        const settings::ProfileEntry entries[] = {{"Host", "10.0.0.2"}, {"Device", "D"}};
        ini.WriteStrings("Settings", entries);
        EXPECT_EQ(TestSandbox::ReadFile(path),
                  settings::Utf8ToUtf16("[Settings]\r\nTitle=\xE7\xBB\xA7\r\nHost=10.0.0.2\r\n"
                                        "Device=D\r\n",
                                        bigEndian));
    }
}

// WriteStrings is all or nothing. A value with a line break rejects the whole set, so A and B,
// although valid, are not written either.
TEST(ProfileWrite, SeveralKeysAreOneChangeOfTheFile) {
    TestSandbox folder;
    const std::string before = "[S]\r\nA=1\r\n\r\n[T]\r\nX=1\r\n";
    const auto path = folder.WriteFile("Config.ini", before);
    const ProfileFile ini(path);

    // One value the file cannot hold: none of the keys is written.
    const settings::ProfileEntry refused[] = {{"A", "2"}, {"B", "2"}, {"C", "two\nlines"}};
    // The file must match before byte for byte afterwards.
    EXPECT_THROW(ini.WriteStrings("S", refused), ProfileWriteError);
    EXPECT_EQ(TestSandbox::ReadFile(path), before);

    // Replaced and added keys in one go; a key given twice takes its last value.
    const settings::ProfileEntry entries[] = {{"B", "x"}, {"a", "2"}, {"C", "3"}, {"b", "y"}};
    // "s" matches section S and "a" matches A, which keeps its spelling. B and C are added after
    // A, before the blank line. The later "b" entry wins, so B=y.
    ini.WriteStrings("s", entries);
    EXPECT_EQ(TestSandbox::ReadFile(path), "[S]\r\nA=2\r\nB=y\r\nC=3\r\n\r\n[T]\r\nX=1\r\n");

    const settings::ProfileEntry newSection[] = {{"K", "1"}, {"L", "2"}};
    // A missing section is appended with its keys in the given order.
    ini.WriteStrings("U", newSection);
    EXPECT_EQ(TestSandbox::ReadFile(path),
              "[S]\r\nA=2\r\nB=y\r\nC=3\r\n\r\n[T]\r\nX=1\r\n[U]\r\nK=1\r\nL=2\r\n");

    // A last line without a line end, whose empty value is replaced while keys are added.
    const auto open = folder.WriteFile("open.ini", "[S]\nA=");
    const settings::ProfileEntry atEnd[] = {{"A", "1"}, {"B", "2"}};
    ProfileFile(open).WriteStrings("S", atEnd);
    // LF is taken from the file, and the file still ends without a line end after B=2.
    EXPECT_EQ(TestSandbox::ReadFile(open), "[S]\nA=1\nB=2");
}

// The new content reaches the link's target, while Path() still names the link, and that link is
// not replaced by a regular file.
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
    // A file that did not exist is created with CRLF line ends.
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
            // A temporary ProfileFile is enough, since each write is a single call.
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

// A relative path is reported as its absolute form, resolved against the working folder at the
// time of the write.
TEST(ProfileWrite, ErrorNamesTheFullPathOfARelativeOne) {
    TestSandbox folder;
    folder.WriteFile("plain-file", "");
    const auto oldDir = std::filesystem::current_path();
    // The working folder is process-wide, so the relative path now resolves inside the sandbox.
    std::filesystem::current_path(folder.Dir());
    try {
        ProfileFile("plain-file/Config.ini").WriteString("S", "K", "v");
        ADD_FAILURE() << "no error";
    } catch (const ProfileWriteError& error) {
        EXPECT_EQ(error.what(),
                  "Unable to write to " + (folder.Dir() / "plain-file/Config.ini").string());
    }
    // Restores the working folder so that later tests in the same process see the original.
    std::filesystem::current_path(oldDir);
}

// Writes Host in a child without capabilities, so the permission bits bind as they bind an
// operator, also when the tests run as root. The report is "written" or the error.
std::string WriteWithoutPrivileges(const std::filesystem::path& path, const std::string& value) {
    // The lambda runs in a child, and its returned string is the report. Without capabilities,
    // root no longer overrides file modes, so the test holds even when run as root.
    return isolated_child::Run([&] {
        if (!isolated_child::DropCapabilities())
            return std::string(isolated_child::kSkipped) + "capabilities";
        try {
            ProfileFile(path).WriteString("Settings", "Host", value);
            return std::string("written");
        } catch (const ProfileWriteError& error) {
            // The error text becomes the report, so callers compare it with the expected message.
            return std::string(error.what());
        }
    });
}

// Sorting makes the list independent of the order in which the directory is read.
std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// ::stat follows links. Its return value is ignored, so if the call fails the zero-initialised
// struct is returned.
struct stat Stat(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info;
}

// Owner, group and permission bits of a file, as "uid:gid mode".
std::string Ownership(const std::filesystem::path& path) {
    const struct stat info = Stat(path);
    char mode[8];
    // The 07777 mask keeps the permission bits plus the setuid, setgid and sticky bits, so a mode
    // of 0100664 prints as "0664". Eight bytes fit the four digits and the NUL.
    std::snprintf(mode, sizeof mode, "%04o", info.st_mode & 07777);
    // For example, "1000:1500 0664" for an operator's file in the shared group.
    return std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid) + " " + mode;
}

// Writes Host as another user in a child; the report is "written", the error, or why the
// case cannot run here (isolated_child::kSkipped).
std::string WriteAs(uid_t uid, gid_t gid, const std::vector<gid_t>& groups,
                    const std::filesystem::path& path, const std::string& value) {
    // The child first becomes uid with gid and the supplementary groups. A non-empty message from
    // BecomeUser means the switch failed, and the case is reported as skipped.
    return isolated_child::Run([&] {
        if (const std::string failure = isolated_child::BecomeUser(uid, gid, groups);
            !failure.empty())
            return isolated_child::kSkipped + failure;
        try {
            ProfileFile(path).WriteString("Settings", "Host", value);
            return std::string("written");
        } catch (const ProfileWriteError& error) {
            return std::string(error.what());
        }
    });
}

// A folder with mode 0555 cannot take a new file, so the only way to save is to rewrite the
// writable 0666 file in place. The inode and mode must stay, and no extra name may appear.
TEST(ProfilePermissions, AWritableFileInAFolderThatTakesNoNewFileIsRewrittenInPlace) {
    TestSandbox folder;
    const auto path = folder.WriteFile("shared/Config.ini", "[Settings]\r\nHost=a\r\nTitle=t\r\n");
    std::filesystem::permissions(path, std::filesystem::perms(0666));
    std::filesystem::permissions(path.parent_path(), std::filesystem::perms(0555));
    const ino_t inode = Stat(path).st_ino;

    // A value longer than "a", so the file grows.
    const std::string longer = WriteWithoutPrivileges(path, "10.0.0.250");
    // If capabilities cannot be dropped, the permission bits would not bind, so the case cannot be
    // judged.
    if (longer.starts_with(isolated_child::kSkipped)) GTEST_SKIP() << longer;
    EXPECT_EQ(longer, "written");
    EXPECT_EQ(TestSandbox::ReadFile(path), "[Settings]\r\nHost=10.0.0.250\r\nTitle=t\r\n");
    // A shorter file is cut to its new length.
    EXPECT_EQ(WriteWithoutPrivileges(path, "b"), "written");
    EXPECT_EQ(TestSandbox::ReadFile(path), "[Settings]\r\nHost=b\r\nTitle=t\r\n");

    EXPECT_EQ(Stat(path).st_ino, inode);
    EXPECT_EQ(Stat(path).st_mode & 07777, 0666u);
    EXPECT_EQ(Names(path.parent_path()), std::vector<std::string>{"Config.ini"});
    // Gives the folder write permission again so the sandbox can be removed.
    std::filesystem::permissions(path.parent_path(), std::filesystem::perms(0755));
}

// The folder would allow a new file to replace the read-only one, yet the write must be refused.
// The file's bytes, inode and mode stay, and no temporary file remains.
TEST(ProfilePermissions, AReadOnlyFileInAWritableFolderIsRefusedAndUntouched) {
    TestSandbox folder;
    const std::string before = "[Settings]\r\nHost=a\r\n";
    const auto path = folder.WriteFile("app/Config.ini", before);
    std::filesystem::permissions(path, std::filesystem::perms(0444));
    std::filesystem::permissions(path.parent_path(), std::filesystem::perms(0777));
    const ino_t inode = Stat(path).st_ino;

    const std::string report = WriteWithoutPrivileges(path, "b");
    if (report.starts_with(isolated_child::kSkipped)) GTEST_SKIP() << report;
    EXPECT_EQ(report, "Unable to write to " + path.string());
    EXPECT_EQ(TestSandbox::ReadFile(path), before);
    EXPECT_EQ(Stat(path).st_ino, inode);
    EXPECT_EQ(Stat(path).st_mode & 07777, 0444u);
    EXPECT_EQ(Names(path.parent_path()), std::vector<std::string>{"Config.ini"});
}

// Only regular files named "." plus the file name plus ".~saving~" plus exactly six letters or
// digits, and older than a minute, are removed. The table covers wrong length, a hyphen, a missing
// leading dot, another base name, a difference in case, a suffix without the marker, and young
// files. A directory with a matching name is kept as well.
TEST(ProfileWrite, RemovesStaleTemporariesOfItsOwnPatternOnly) {
    TestSandbox folder;
    const auto path = folder.WriteFile("Config.ini", "[S]\nK=1\n");
    // Ages are set relative to this single "now" by moving each file's modification time back.
    const auto now = std::filesystem::file_time_type::clock::now();
    using std::chrono::seconds;
    const seconds old = std::chrono::minutes(2);
    const struct {
        const char* name;
        seconds age;
        bool kept;
    } files[] = {
        {".Config.ini.~saving~AbC123", old, false},  // a dead writer's leftover
        // Writers that may still be at work: a temporary goes only after a minute.
        {".Config.ini.~saving~Xy9876", seconds(0), true},
        {".Config.ini.~saving~Half30", seconds(30), true},
        // A user's own files, whose names only look like a temporary file's.
        {".Config.ini.backup", old, true},
        {".Config.ini.AbC123", old, true},
        {".Config.ini.~saving~ABCDEFG", old, true},
        {".Config.ini.~saving~AbC12", old, true},
        {".Config.ini.~saving~a-c123", old, true},
        {".Other.ini.~saving~AbC123", old, true},
        {"Config.ini.~saving~AbC123", old, true},
        {".config.ini.~saving~AbC123", old, true},
    };
    for (const auto& file : files) {
        const auto leftover = folder.WriteFile(file.name, "x");
        std::filesystem::last_write_time(leftover, now - file.age);
    }
    // A directory with a valid name and a two-minute age, which must still be kept.
    std::filesystem::create_directory(folder.Dir() / ".Config.ini.~saving~QQQQQQ");
    std::filesystem::last_write_time(folder.Dir() / ".Config.ini.~saving~QQQQQQ",
                                     now - std::chrono::minutes(2));

    ProfileFile(path).WriteString("S", "K", "2");

    for (const auto& file : files)
        EXPECT_EQ(std::filesystem::exists(folder.Dir() / file.name), file.kept) << file.name;
    EXPECT_TRUE(std::filesystem::is_directory(folder.Dir() / ".Config.ini.~saving~QQQQQQ"));
    EXPECT_EQ(TestSandbox::ReadFile(path), "[S]\nK=2\n");
}

// Even a writer running as root leaves alone a stale temporary file owned by someone else.
TEST(ProfileWrite, StaleTemporariesOfAnotherUserStay) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    TestSandbox folder;
    const auto path = folder.WriteFile("Config.ini", "[S]\nK=1\n");
    const auto theirs = folder.WriteFile(".Config.ini.~saving~OTHERU", "theirs");
    // Giving a file to another user needs root, hence the skip above.
    ASSERT_EQ(::chown(theirs.c_str(), kOperator, kOperator), 0);
    std::filesystem::last_write_time(
        theirs, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2));

    ProfileFile(path).WriteString("S", "K", "2");

    EXPECT_EQ(TestSandbox::ReadFile(theirs), "theirs");
}

}  // namespace

namespace {

// Who saves a file that someone owns, and what the file looks like afterwards.
struct OwnerCase {
    // The file's owner, group and mode, and its folder's mode, before the save. Then the one who
    // saves and their supplementary groups, and whether the inode must survive.
    const char* name;
    uid_t owner;
    gid_t group;
    unsigned mode;
    unsigned folderMode;
    uid_t saver;  // 0: root
    std::vector<gid_t> saverGroups;
    bool sameFile;  // rewritten in place (the same inode) rather than replaced
};

void PrintTo(const OwnerCase& row, std::ostream* out) {
    *out << row.name;
}

class ProfileOwnership : public ::testing::TestWithParam<OwnerCase> {};

// Root prepares the file, and a child saves it as the given user. Owner, group and mode must read
// the same afterwards, and no temporary file may remain. When sameFile is false the inode is not
// checked, so either way of saving passes.
TEST_P(ProfileOwnership, ASaveKeepsOwnerGroupAndMode) {
    const OwnerCase& row = GetParam();
    if (getuid() != 0) GTEST_SKIP() << "needs root to make files of other users";
    TestSandbox sandbox;
    // Lets other users pass through the sandbox to reach app/.
    std::filesystem::permissions(sandbox.Dir(), std::filesystem::perms(0755));
    const auto path = sandbox.WriteFile("app/Config.ini", "[Settings]\r\nHost=a\r\n");
    ASSERT_EQ(::chown(path.c_str(), row.owner, row.group), 0);
    ASSERT_EQ(::chmod(path.c_str(), row.mode), 0);
    ASSERT_EQ(::chmod(path.parent_path().c_str(), row.folderMode), 0);
    const std::string before = Ownership(path);
    const ino_t inode = Stat(path).st_ino;

    // The primary gid is the first supplementary group. Without any, the saver's uid is used as
    // the gid, so root gets gid 0 and kOtherOperator gets 1001 in the sticky case.
    const gid_t saverGroup = row.saverGroups.empty() ? row.saver : row.saverGroups.front();
    const std::string report = WriteAs(row.saver, saverGroup, row.saverGroups, path, "b");
    if (report.starts_with(isolated_child::kSkipped)) GTEST_SKIP() << report;
    EXPECT_EQ(report, "written");
    EXPECT_EQ(TestSandbox::ReadFile(path), "[Settings]\r\nHost=b\r\n");
    EXPECT_EQ(Ownership(path), before);
    if (row.sameFile) {
        EXPECT_EQ(Stat(path).st_ino, inode);
    }
    EXPECT_EQ(Names(path.parent_path()), std::vector<std::string>{"Config.ini"});
}

// The cases range over root saving another user's file, group members, the owner under a foreign
// group, and a sticky folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileOwnership,
    ::testing::Values(
        // Root saves an operator's file (relaypanel --config as root).
        OwnerCase{
            "RootSavesAnOperatorsPrivateFile", kOperator, kOperator, 0600, 0755, 0, {}, false},
        OwnerCase{"RootSavesAGroupSharedFile", kOperator, kSharedGroup, 0664, 0775, 0, {}, false},
        // A member of the group saves a file another member owns: only an in-place rewrite
        // can keep the owner.
        OwnerCase{"MemberSavesAnotherMembersSharedFile",
                  kOperator,
                  kSharedGroup,
                  0664,
                  0777,
                  kOtherOperator,
                  {kSharedGroup},
                  true},
        // The owner saves a file of a group that is not the owner's own group.
        OwnerCase{"OwnerSavesAFileOfTheSharedGroup",
                  kOperator,
                  kSharedGroup,
                  0664,
                  0777,
                  kOperator,
                  {kOperator, kSharedGroup},
                  false},
        // A sticky folder refuses a rename over another user's file; the file may be written.
        OwnerCase{"WritableFileOfAnotherUserInAStickyFolder",
                  kOperator,
                  kOperator,
                  0666,
                  01777,
                  kOtherOperator,
                  {},
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// The second name must show the new content and keep the same inode, which a replacement of the
// first name alone would not give.
TEST(ProfileLinks, AHardLinkedFileIsRewrittenInPlaceForEveryName) {
    TestSandbox folder;
    const auto path = folder.WriteFile("app/Config.ini", "[Settings]\r\nHost=a\r\n");
    const auto other = folder.Dir() / "Config-copy.ini";
    std::filesystem::create_hard_link(path, other);

    ProfileFile(path).WriteString("Settings", "Host", "b");

    EXPECT_EQ(TestSandbox::ReadFile(other), "[Settings]\r\nHost=b\r\n");
    EXPECT_EQ(Stat(path).st_ino, Stat(other).st_ino);
}

// The chain app/Config.ini → ../shared/middle.ini → Config.ini ends at a missing file. Each
// relative target resolves in its link's folder, so the write creates shared/Config.ini, and both
// links stay links.
TEST(ProfileLinks, ADanglingLinkIsWrittenThroughToItsTarget) {
    TestSandbox folder;
    std::filesystem::create_directories(folder.Dir() / "shared");
    std::filesystem::create_directories(folder.Dir() / "app");
    const auto link = folder.Dir() / "app/Config.ini";
    // A relative link, through a second link.
    std::filesystem::create_symlink("../shared/middle.ini", link);
    std::filesystem::create_symlink("Config.ini", folder.Dir() / "shared/middle.ini");

    ProfileFile(link).WriteString("Settings", "Host", "b");

    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::is_symlink(folder.Dir() / "shared/middle.ini"));
    EXPECT_EQ(TestSandbox::ReadFile(folder.Dir() / "shared/Config.ini"),
              "[Settings]\r\nHost=b\r\n");
}

// A loop, or a target in a folder that does not exist, is refused with the plain message. The link
// must keep its original target.
TEST(ProfileLinks, ALinkThatLeadsNowhereIsRefusedAndStaysALink) {
    const struct {
        const char* what;
        const char* target;  // of the link Config.ini
    } links[] = {
        {"a loop", "loop.ini"},  // loop.ini leads back to Config.ini
        {"a target in a missing folder", "gone/Config.ini"},
    };
    for (const auto& link : links) {
        SCOPED_TRACE(link.what);
        TestSandbox folder;
        const auto path = folder.Dir() / "Config.ini";
        std::filesystem::create_symlink(link.target, path);
        // This link is made in both cases, but it forms a cycle only when Config.ini points to
        // loop.ini.
        std::filesystem::create_symlink("Config.ini", folder.Dir() / "loop.ini");
        try {
            ProfileFile(path).WriteString("Settings", "Host", "b");
            ADD_FAILURE() << "no error";
        } catch (const ProfileWriteError& error) {
            EXPECT_EQ(error.what(), "Unable to write to " + path.string());
        }
        EXPECT_TRUE(std::filesystem::is_symlink(path));
        EXPECT_EQ(std::filesystem::read_symlink(path), link.target);
    }
}

// The write runs in the test process itself. For a non-root run the file is read-only to its owner
// too, so the case holds either way.
TEST(ProfilePermissions, AReadOnlyFileIsRefusedAlsoForRoot) {
    // The test process itself: as root, the permission bits alone stop the save.
    TestSandbox folder;
    const std::string before = "[Settings]\r\nHost=a\r\n";
    const auto path = folder.WriteFile("Config.ini", before);
    std::filesystem::permissions(path, std::filesystem::perms(0444));

    try {
        ProfileFile(path).WriteString("Settings", "Host", "b");
        ADD_FAILURE() << "no error";
    } catch (const ProfileWriteError& error) {
        EXPECT_EQ(error.what(), "Unable to write to " + path.string());
    }
    EXPECT_EQ(TestSandbox::ReadFile(path), before);
    EXPECT_EQ(Stat(path).st_mode & 07777, 0444u);
}

// What a read finds where the file should be.
struct ReadStateCase {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    bool unreadable;
};

void PrintTo(const ReadStateCase& row, std::ostream* out) {
    *out << row.name;
}

class ProfileReadState : public ::testing::TestWithParam<ReadStateCase> {};

// ReadOrWhyNot gives either a document or an unreadable flag. With neither, the file counts as
// missing. The read runs in a child without capabilities.
TEST_P(ProfileReadState, TellsAMissingFileFromAnUnreadableOne) {
    TestSandbox folder;
    const auto path = folder.Dir() / "app/Config.ini";
    std::filesystem::create_directories(path.parent_path());
    GetParam().make(path);
    // Without capabilities, so that permission bits bind as they bind an operator.
    const std::string report = isolated_child::Run([&] {
        if (!isolated_child::DropCapabilities())
            return std::string(isolated_child::kSkipped) + "capabilities";
        const ProfileFile::ReadResult read = ProfileFile(path).ReadOrWhyNot();
        // "read" is never an expected report, so a case in which a document comes back fails.
        return std::string(read.document ? "read" : read.unreadable ? "unreadable" : "missing");
    });
    if (report.starts_with(isolated_child::kSkipped)) GTEST_SKIP() << report;
    EXPECT_EQ(report, GetParam().unreadable ? "unreadable" : "missing");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileReadState,
    ::testing::Values(ReadStateCase{"NoFile", [](const std::filesystem::path&) {}, false},
                      ReadStateCase{"DanglingLink",
                                    [](const std::filesystem::path& path) {
                                        std::filesystem::create_symlink("gone.ini", path);
                                    },
                                    false},
                      ReadStateCase{"NoPermission",
                                    [](const std::filesystem::path& path) {
                                        std::ofstream(path) << "[Settings]\n";
                                        std::filesystem::permissions(path,
                                                                     std::filesystem::perms::none);
                                    },
                                    true},
                      ReadStateCase{"FolderInItsPlace",
                                    [](const std::filesystem::path& path) {
                                        std::filesystem::create_directory(path);
                                    },
                                    true},
                      ReadStateCase{"FolderWithoutPermission",
                                    [](const std::filesystem::path& path) {
                                        std::ofstream(path) << "[Settings]\n";
                                        // Mode 0600 removes the search bit, so the file inside
                                        // exists but cannot be reached.
                                        std::filesystem::permissions(path.parent_path(),
                                                                     std::filesystem::perms(0600));
                                    },
                                    true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
