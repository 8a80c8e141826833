#include "settings/panel_config.h"

#include <gtest/gtest.h>

#include "settings/profile_file.h"
#include "tests/support/test_sandbox.h"

namespace {

using testing_support::TestSandbox;

struct IntCase {
    std::string_view text;
    int expected;  // 99 is the fallback
};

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
    for (std::string_view off : {"0", "2", "-1", "11"})
        EXPECT_FALSE(settings::ParseProfileFlag(off, true)) << off;
    // Not a number: the key's default.
    EXPECT_TRUE(settings::ParseProfileFlag("yes", true));
    EXPECT_FALSE(settings::ParseProfileFlag("", false));
}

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

TEST(LoadPanelConfig, MissingFileGivesTheDefaultsAndIsNotCreated) {
    TestSandbox folder;
    ExpectDefaults(settings::LoadPanelConfig(folder.Dir() / "Config.ini"));
    EXPECT_FALSE(std::filesystem::exists(folder.Dir() / "Config.ini"));
}

TEST(LoadPanelConfig, FileWithoutTheKeysGivesTheSameDefaults) {
    TestSandbox folder;
    ExpectDefaults(settings::LoadPanelConfig(folder.WriteFile(
        "Config.ini", "[Settings]\r\nChannel Count=abc\r\nBatch Operation=x\r\n")));
}

TEST(LoadPanelConfig, ReadsEveryKey) {
    TestSandbox folder;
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
}

TEST(SaveLinkSettings, WritesTheSevenKeysAndLeavesTheRest) {
    TestSandbox folder;
    const std::string rest =
        "[Channels]\r\nCH1=\xB5\xE7\xB5\xC6\r\n"
        "[UseNC]\r\nCH3=1\r\n";
    const auto path = folder.WriteFile(
        "Config.ini", "[Settings]\r\nTitle=T\r\nKey Type=1\r\nBatch Operation=0\r\n" + rest);
    settings::SaveLinkSettings(path, {16, 2, 2, "10.0.0.9", "cloud:80", "ID", "pw"});
    EXPECT_EQ(TestSandbox::ReadFile(path),
              "[Settings]\r\nTitle=T\r\nKey Type=2\r\nBatch Operation=0\r\n"
              "Channel Count=16\r\nClient Mode=2\r\nHost=10.0.0.9\r\nCloud Server=cloud:80\r\n"
              "Device=ID\r\nPassword=pw\r\n" +
                  rest);
}

TEST(SaveLinkSettings, FailureReportsThePath) {
    TestSandbox folder;
    const auto blocker = folder.WriteFile("file", "");
    EXPECT_THROW(settings::SaveLinkSettings(blocker / "Config.ini", {}),
                 settings::ProfileWriteError);
}

TEST(ExecutableDir, IsTheFolderOfTheTestProgram) {
    const auto dir = settings::ExecutableDir();
    EXPECT_TRUE(dir.is_absolute());
    EXPECT_TRUE(std::filesystem::exists(dir / "settings_storage_tests"));
    EXPECT_EQ(settings::DefaultConfigPath(), dir / "Config.ini");
}

}  // namespace
