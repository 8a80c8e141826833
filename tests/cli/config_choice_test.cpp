// Which Config.ini the real relaypanel uses: --config FILE, else a portable Config.ini beside
// the executable, else the per-user $XDG_CONFIG_HOME/Quorvane/Config.ini. --help names the
// choice; a started window polls the board that the chosen file names (block 8 of the
// loopback addresses).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QHostAddress>
#include <QProcess>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "tests/cli/program_run.h"
#include "tests/support/fake_board.h"
#include "tests/support/test_sandbox.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TestSandbox;

constexpr int kBlock = 8;
constexpr int kPollWaitMs = 15000;

// Where a Config.ini can be.
enum class Place { kNone, kExplicit, kPortable, kPerUser };

// A copy of relaypanel in its own folder (app/) with a per-user folder (xdg/) beside it.
class PanelCopy {
  public:
    PanelCopy() {
        fs::create_directories(App());
        fs::copy_file(RELAYPANEL_PATH, App() / "relaypanel");
    }
    fs::path App() const { return sandbox_.Dir() / "app"; }
    fs::path Xdg() const { return sandbox_.Dir() / "xdg"; }
    fs::path PathOf(Place place) const {
        switch (place) {
            case Place::kExplicit:
                return sandbox_.Dir() / "chosen.ini";
            case Place::kPortable:
                return App() / "Config.ini";
            case Place::kPerUser:
                return Xdg() / "Quorvane" / "Config.ini";
            case Place::kNone:
                break;
        }
        return {};
    }
    void Write(Place place, const std::string& host) const {
        sandbox_.WriteFile(fs::relative(PathOf(place), sandbox_.Dir()),
                           "[Settings]\r\nClient Mode=1\r\nHost=" + host + "\r\n");
    }
    QString Program() const { return QString::fromStdString((App() / "relaypanel").string()); }
    QStringList ExplicitArguments() const {
        return {"--config", QString::fromStdString(PathOf(Place::kExplicit).string())};
    }
    QProcessEnvironment Environment() const {
        QProcessEnvironment environment = cli_test::WithoutDisplay();
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString(Xdg().string()));
        return environment;
    }

  private:
    TestSandbox sandbox_;
};

// The line of relaypanel --help that names the Config.ini in use.
std::string ConfigLine(const cli_test::ProgramRun& help) {
    for (const QString& line : help.out.split('\n'))
        if (line.startsWith("Config.ini in use: ")) return line.toStdString();
    return "(no Config.ini line in --help)";
}

struct ChoiceCase {
    const char* name;
    bool portable;      // a Config.ini beside the executable
    bool perUser;       // a per-user Config.ini
    bool explicitFile;  // --config FILE (the file exists)
    Place chosen;
};

// Test output names the row.
void PrintTo(const ChoiceCase& row, std::ostream* out) {
    *out << row.name;
}

class ConfigChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ConfigChoice, HelpNamesTheFileInUse) {
    const ChoiceCase& row = GetParam();
    const PanelCopy panel;
    if (row.portable) panel.Write(Place::kPortable, "127.0.0.1");
    if (row.perUser) panel.Write(Place::kPerUser, "127.0.0.1");
    if (row.explicitFile) panel.Write(Place::kExplicit, "127.0.0.1");
    const QStringList arguments =
        QStringList{"--help"} + (row.explicitFile ? panel.ExplicitArguments() : QStringList{});
    const cli_test::ProgramRun help =
        cli_test::RunToEnd(panel.Program(), arguments, panel.Environment());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(ConfigLine(help), "Config.ini in use: " + panel.PathOf(row.chosen).string());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigChoice,
    ::testing::Values(ChoiceCase{"PortableBeatsPerUser", true, true, false, Place::kPortable},
                      ChoiceCase{"PortableAlone", true, false, false, Place::kPortable},
                      ChoiceCase{"NoPortableGivesPerUser", false, true, false, Place::kPerUser},
                      ChoiceCase{"ExplicitBeatsBoth", true, true, true, Place::kExplicit},
                      ChoiceCase{"ExplicitAlone", false, false, true, Place::kExplicit}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigChoiceWithoutFiles, PerUserFileIsNamedButNotCreated) {
    const PanelCopy panel;
    const cli_test::ProgramRun help =
        cli_test::RunToEnd(panel.Program(), {"--help"}, panel.Environment());
    EXPECT_EQ(ConfigLine(help), "Config.ini in use: " + panel.PathOf(Place::kPerUser).string() +
                                    " (not there yet: built-in settings)");
    EXPECT_FALSE(fs::exists(panel.Xdg()));
}

TEST(ConfigChoiceWithoutFiles, ExplicitFileNeedNotExist) {
    const PanelCopy panel;
    const cli_test::ProgramRun help = cli_test::RunToEnd(
        panel.Program(), QStringList{"--help"} + panel.ExplicitArguments(), panel.Environment());
    EXPECT_EQ(ConfigLine(help), "Config.ini in use: " + panel.PathOf(Place::kExplicit).string() +
                                    " (not there yet: built-in settings)");
}

TEST(ConfigChoiceWithoutFiles, ReadOnlyProgramFolderGivesPerUser) {
    // As in /usr/bin: the program's folder cannot take a Config.ini, and none is there.
    const PanelCopy panel;
    ASSERT_EQ(chmod(panel.App().c_str(), 0555), 0);
    const cli_test::ProgramRun help =
        cli_test::RunToEnd(panel.Program(), {"--help"}, panel.Environment());
    chmod(panel.App().c_str(), 0755);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(ConfigLine(help).starts_with("Config.ini in use: " +
                                             panel.PathOf(Place::kPerUser).string()));
}

TEST(ConfigChoiceWithoutFiles, UnusablePerUserFolderIsStillTheChoice) {
    // A file where the per-user folder should be: the folder can never be created (not even
    // by root). The choice does not fall back elsewhere; the settings dialog reports the
    // failed save when it comes to it.
    const PanelCopy panel;
    fs::create_directories(panel.Xdg());
    std::ofstream(panel.Xdg() / "Quorvane") << "not a folder";
    const cli_test::ProgramRun help =
        cli_test::RunToEnd(panel.Program(), {"--help"}, panel.Environment());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(ConfigLine(help).starts_with("Config.ini in use: " +
                                             panel.PathOf(Place::kPerUser).string()));
}

TEST(ConfigChoiceWithoutFiles, UnsetXdgConfigHomeMeansDotConfig) {
    const PanelCopy panel;
    const fs::path home = panel.App().parent_path() / "home";
    QProcessEnvironment environment = panel.Environment();
    environment.remove("XDG_CONFIG_HOME");
    environment.insert("HOME", QString::fromStdString(home.string()));
    const cli_test::ProgramRun help = cli_test::RunToEnd(panel.Program(), {"--help"}, environment);
    EXPECT_TRUE(ConfigLine(help).starts_with(
        "Config.ini in use: " + (home / ".config" / "Quorvane" / "Config.ini").string()));
}

struct WindowCase {
    const char* name;
    Place chosen;  // holds the board's address; every other place a decoy's
    int n;         // the test's addresses: 127.0.8.n (board), 127.0.8.n+1 (decoy)
};

// Test output names the row.
void PrintTo(const WindowCase& row, std::ostream* out) {
    *out << row.name;
}

class ConfigChoiceWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(ConfigChoiceWindow, PollsTheBoardTheChosenFileNames) {
    const WindowCase& row = GetParam();
    const std::string boardAddress = testing_support::LoopbackAddress(kBlock, row.n);
    const std::string decoyAddress = testing_support::LoopbackAddress(kBlock, row.n + 1);
    testing_support::FakeBoard board(boardAddress);
    ASSERT_TRUE(board.Listen()) << board.Error();
    testing_support::FakeBoard decoy(decoyAddress);
    ASSERT_TRUE(decoy.Listen()) << decoy.Error();

    const PanelCopy panel;
    // The places that lose to the chosen one hold the decoy; a lower place stays empty.
    panel.Write(row.chosen, boardAddress);
    if (row.chosen != Place::kPerUser) panel.Write(Place::kPerUser, decoyAddress);
    if (row.chosen == Place::kExplicit) panel.Write(Place::kPortable, decoyAddress);

    QProcess process;
    QProcessEnvironment environment = panel.Environment();
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(panel.App().string()));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    // Qt's own -platform option (QT_QPA_PLATFORM is not set) reaches QApplication.
    process.start(panel.Program(),
                  QStringList{"-platform", "offscreen"} +
                      (row.chosen == Place::kExplicit ? panel.ExplicitArguments() : QStringList{}));
    ASSERT_TRUE(process.waitForStarted());
    EXPECT_TRUE(QTest::qWaitFor([&] { return board.received.startsWith("00"); }, kPollWaitMs))
        << "the board at " << boardAddress << " got no poll";
    EXPECT_EQ(decoy.accepted, 0);
    process.kill();
    process.waitForFinished();
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigChoiceWindow,
                         ::testing::Values(WindowCase{"Explicit", Place::kExplicit, 10},
                                           WindowCase{"Portable", Place::kPortable, 20},
                                           WindowCase{"PerUser", Place::kPerUser, 30}),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder named in GBK bytes ("测试"), as a Chinese Windows system writes names: not valid
// UTF-8, so only its bytes name it.
constexpr char kGbkFolder[] = "\xB2\xE2\xCA\xD4";

// Arguments for sh that set $CONFIG_BYTES and XDG_CONFIG_HOME from octal escapes and run
// command with relaypanel as $0: sh hands bytes on as they are, where QProcess would encode
// its arguments and environment as text.
QStringList ShellWithBytes(const std::string& configBytes, const std::string& xdgBytes,
                           const QString& command) {
    auto octal = [](const std::string& bytes) {
        std::string escaped;
        for (const unsigned char byte : bytes) {
            char code[8];
            std::snprintf(code, sizeof code, "\\%03o", byte);
            escaped += code;
        }
        return QString::fromStdString(escaped);
    };
    return {"-c", "CONFIG_BYTES=$(printf '" + octal(configBytes) +
                      "'); XDG_CONFIG_HOME=$(printf '" + octal(xdgBytes) +
                      "'); export XDG_CONFIG_HOME; " + command};
}

struct GbkCase {
    const char* name;
    bool viaOption;  // --config FILE; else the per-user file under XDG_CONFIG_HOME
    int n;           // the board's address 127.0.8.n
};

// Test output names the row.
void PrintTo(const GbkCase& row, std::ostream* out) {
    *out << row.name;
}

class GbkFolder : public ::testing::TestWithParam<GbkCase> {};

TEST_P(GbkFolder, HelpAndWindowUseTheFileThere) {
    const GbkCase& row = GetParam();
    const std::string boardAddress = testing_support::LoopbackAddress(kBlock, row.n);
    testing_support::FakeBoard board(boardAddress);
    ASSERT_TRUE(board.Listen()) << board.Error();
    const PanelCopy panel;
    const fs::path folder = panel.App().parent_path() / kGbkFolder;
    const fs::path config = row.viaOption ? folder / "Config.ini" : folder / "Quorvane/Config.ini";
    fs::create_directories(config.parent_path());
    std::ofstream(config) << "[Settings]\r\nClient Mode=1\r\nHost=" << boardAddress << "\r\n";
    const QString option = row.viaOption ? " --config \"$CONFIG_BYTES\"" : "";
    const std::string xdg = row.viaOption ? panel.Xdg().string() : folder.string();

    const cli_test::ProgramRun help =
        cli_test::RunToEnd("/bin/sh",
                           ShellWithBytes(config.string(), xdg, "exec \"$0\" --help" + option) +
                               QStringList{panel.Program()},
                           panel.Environment());
    EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
    // Named with its characters, and there (no "not there yet").
    const fs::path shown =
        panel.App().parent_path() / "\xE6\xB5\x8B\xE8\xAF\x95" / fs::relative(config, folder);
    EXPECT_EQ(ConfigLine(help), "Config.ini in use: " + shown.string());

    QProcess process;
    QProcessEnvironment environment = panel.Environment();
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(panel.App().string()));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start("/bin/sh",
                  ShellWithBytes(config.string(), xdg, "exec \"$0\" -platform offscreen" + option) +
                      QStringList{panel.Program()});
    ASSERT_TRUE(process.waitForStarted());
    EXPECT_TRUE(QTest::qWaitFor([&] { return board.received.startsWith("00"); }, kPollWaitMs))
        << "the board at " << boardAddress << " got no poll";
    process.kill();
    process.waitForFinished();
}

INSTANTIATE_TEST_SUITE_P(Cases, GbkFolder,
                         ::testing::Values(GbkCase{"ConfigOption", true, 40},
                                           GbkCase{"PerUserFolder", false, 50}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
