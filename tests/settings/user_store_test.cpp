/*
 * Tests the per-user key store: where its file lives under the XDG rules, what a first write
 * creates, which 32-bit and string values survive a write and read, how hand-written lines are
 * typed on reading, and that failed writes return false instead of throwing. Each test works in
 * its own sandbox folder.
 */
#include "settings/user_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "tests/support/test_sandbox.h"

namespace {

using settings::UserStore;
using testing_support::TestSandbox;

// The environment is process-wide, so HOME is saved first and put back at the end; with
// XDG_CONFIG_HOME unset the path falls back to HOME/.config.
TEST(UserStore, KeysLiveUnderTheXdgConfigFolder) {
    TestSandbox folder;
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("XDG_CONFIG_HOME", folder.Dir().c_str(), 1);
    EXPECT_EQ(UserStore::PanelKey().Path(), folder.Dir() / "Quorvane" / "ZM-470 Control.conf");
    EXPECT_EQ(UserStore::ProbeKey().Path(), folder.Dir() / "Quorvane" / "ZM-470.conf");
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", folder.Dir().c_str(), 1);
    EXPECT_EQ(UserStore::ProbeKey().Path(), folder.Dir() / ".config" / "Quorvane" / "ZM-470.conf");
    setenv("HOME", home.c_str(), 1);
}

// Before any write the store reports no file and every read finds nothing; the first WriteDword
// creates the missing folder and a General section with CRLF line ends.
TEST(UserStore, FirstWriteCreatesFolderAndFile) {
    TestSandbox folder;
    const UserStore store(folder.Dir() / "Quorvane" / "ZM-470 Control.conf");
    EXPECT_FALSE(store.Exists());
    EXPECT_FALSE(store.ReadDword("x"));
    EXPECT_FALSE(store.ReadString("Remote Address"));
    ASSERT_TRUE(store.WriteDword("x", 10));
    EXPECT_TRUE(store.Exists());
    EXPECT_EQ(TestSandbox::ReadFile(store.Path()), "[General]\r\nx=10\r\n");
    // The folder is the user's alone, as the XDG rules ask.
    EXPECT_EQ(std::filesystem::status(store.Path().parent_path()).permissions(),
              std::filesystem::perms(0700));
}

TEST(UserStore, ValuesRoundTrip) {
    TestSandbox folder;
    const UserStore store(folder.Dir() / "k.conf");
    // The int32 extremes check that the full 32-bit range, sign included, is stored and read back.
    for (std::int32_t value : {0, 1, -1, -32000, INT32_MIN, INT32_MAX}) {
        ASSERT_TRUE(store.WriteDword("x", value));
        EXPECT_EQ(store.ReadDword("x"), value);
    }
    // Outer spaces, quotes, separators, a 3000-byte run and a lone space must all come back
    // unchanged, so storing must neither trim nor unquote.
    for (const std::string& value :
         std::vector<std::string>{"192.168.0.50", "  10.0.0.1  ", "", "\"quoted\"", "'single'",
                                  "a=b;c", std::string(3000, 'a'), " "}) {
        ASSERT_TRUE(store.WriteString("Remote Address", value));
        EXPECT_EQ(store.ReadString("Remote Address"), value) << '"' << value << '"';
    }
    // A value with a line break is refused and leaves the stored one in place, so the read still
    // gives the last value written, a single space.
    EXPECT_FALSE(store.WriteString("Remote Address", "two\nlines"));
    EXPECT_EQ(store.ReadString("Remote Address"), " ");
}

// Hand-written lines read more loosely: names match without regard to case, a decimal up to
// 4294967295 comes back as its 32-bit pattern, signs, hex, text, empty and out-of-range numbers
// read as nothing, and outer spaces of a string are trimmed, unlike the written ones above.
TEST(UserStore, HandWrittenValuesAndTheirTypes) {
    TestSandbox folder;
    const UserStore store(folder.WriteFile("k.conf",
                                           "[general]\n"
                                           "Enable Test=1\n"
                                           "big=4294967295\n"
                                           "too big=4294967296\n"
                                           "too small=-2147483649\n"
                                           "text=abc\n"
                                           "plus=+1\n"
                                           "hex=0x10\n"
                                           "empty=\n"
                                           "Remote Address= 10.0.0.2 \n"));
    EXPECT_EQ(store.ReadDword("enable test"), 1);
    EXPECT_EQ(store.ReadDword("big"), -1);  // the 32-bit pattern of 0xFFFFFFFF
    for (const char* other : {"too big", "too small", "text", "plus", "hex", "empty", "missing"})
        EXPECT_FALSE(store.ReadDword(other)) << other;
    EXPECT_EQ(store.ReadString("Remote Address"), "10.0.0.2");
    EXPECT_EQ(store.ReadString("empty"), "");
}

TEST(UserStore, WriteFailureReturnsFalse) {
    TestSandbox folder;
    // A plain file stands where the store's folder must be created, so both writes have to fail
    // and report it by returning false.
    const auto blocker = folder.WriteFile("file", "");
    EXPECT_FALSE(UserStore(blocker / "Quorvane" / "k.conf").WriteDword("x", 1));
    EXPECT_FALSE(UserStore(blocker / "Quorvane" / "k.conf").WriteString("a", "b"));
}

}  // namespace
