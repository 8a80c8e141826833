// The real programs answer --help and --version on stdout and refuse mistakes with exit
// status 2, on a machine without a display (no DISPLAY, no QT_QPA_PLATFORM).
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "build_info.h"
#include "tests/cli/program_run.h"

namespace {

using cli_test::RunToEnd;

// One row of the table. out is compared as a prefix of stdout and err as a substring of stderr, so
// a row can pin the whole first line of stdout but needs only one message from stderr. An empty
// field means that stream must stay completely empty.
struct OptionCase {
    const char* name;
    const char* program;
    QStringList arguments;
    int exitCode;
    std::string out;  // the start of stdout; empty: stdout stays empty
    std::string err;  // a text stderr holds; empty: stderr stays empty
};

// Test output names the row.
void PrintTo(const OptionCase& row, std::ostream* out) {
    *out << row.name;
}

// For example, VersionLine("relayprobe") gives "relayprobe ", then build_info::kVersion, then a
// newline. Because the newline is part of the expected prefix, a version line with extra text
// before its end fails.
std::string VersionLine(const char* program) {
    return std::string(program) + ' ' + build_info::kVersion + '\n';
}

class ProgramOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ProgramOptions, AnswerWithoutADisplay) {
    const OptionCase& row = GetParam();
    // The program path is a compile-time C string, read as Latin-1. RunToEnd's default environment
    // drops DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM, so every row runs with no display at
    // all.
    const cli_test::ProgramRun run = RunToEnd(QString::fromLatin1(row.program), row.arguments);
    EXPECT_FALSE(run.crashed);
    // The program's stderr is printed on mismatch, so a failing row shows what the program
    // complained about.
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
    const std::string out = run.out.toStdString();
    const std::string err = run.err.toStdString();
    // An empty expectation is strict: an error row also asserts that nothing at all reached
    // stdout.
    if (row.out.empty())
        EXPECT_EQ(out, "");
    else
        EXPECT_TRUE(out.starts_with(row.out)) << out;
    // Matching anywhere lets a row leave out the "relaypanel: " prefix, as
    // PanelUnknownAfterQtOption does.
    if (row.err.empty())
        EXPECT_EQ(err, "");
    else
        EXPECT_NE(err.find(row.err), std::string::npos) << err;
}

// Each row's name becomes its test name, so names must be unique and use only letters, digits and
// underscores. The Qt rows check that options such as -platform and -style, given before our own
// option, are skipped with their values. ProbeHasNoConfigOption checks that relayprobe rejects
// --config and names the option without its dashes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramOptions,
    ::testing::Values(
        OptionCase{"PanelHelp", RELAYPANEL_PATH, {"--help"}, 0, "Usage: relaypanel [options]", ""},
        OptionCase{"PanelHelpShort", RELAYPANEL_PATH, {"-h"}, 0, "Usage: relaypanel", ""},
        OptionCase{
            "PanelVersion", RELAYPANEL_PATH, {"--version"}, 0, VersionLine("relaypanel"), ""},
        OptionCase{"PanelVersionShort", RELAYPANEL_PATH, {"-v"}, 0, VersionLine("relaypanel"), ""},
        OptionCase{"PanelVersionAfterQtOptions",
                   RELAYPANEL_PATH,
                   {"-platform", "xcb", "-style", "fusion", "--version"},
                   0,
                   VersionLine("relaypanel"),
                   ""},
        OptionCase{"PanelUnknownOption",
                   RELAYPANEL_PATH,
                   {"--frobnicate"},
                   2,
                   "",
                   "relaypanel: Unknown option 'frobnicate'."},
        OptionCase{"PanelUnknownAfterQtOption",
                   RELAYPANEL_PATH,
                   {"-style", "fusion", "--frobnicate"},
                   2,
                   "",
                   "Unknown option 'frobnicate'."},
        OptionCase{"PanelStrayArgument",
                   RELAYPANEL_PATH,
                   {"Config.ini"},
                   2,
                   "",
                   "Unexpected argument 'Config.ini'."},
        OptionCase{"PanelConfigWithoutFile",
                   RELAYPANEL_PATH,
                   {"--config"},
                   2,
                   "",
                   "Missing value after '--config'."},
        OptionCase{"ProbeHelp", RELAYPROBE_PATH, {"--help"}, 0, "Usage: relayprobe [options]", ""},
        OptionCase{
            "ProbeVersion", RELAYPROBE_PATH, {"--version"}, 0, VersionLine("relayprobe"), ""},
        OptionCase{"ProbeUnknownOption",
                   RELAYPROBE_PATH,
                   {"--frobnicate"},
                   2,
                   "",
                   "relayprobe: Unknown option 'frobnicate'."},
        OptionCase{"ProbeHasNoConfigOption",
                   RELAYPROBE_PATH,
                   {"--config", "x.ini"},
                   2,
                   "",
                   "Unknown option 'config'."},
        OptionCase{"SimHelp", RELAYSIM_PATH, {"--help"}, 0, "Usage: ", ""},
        OptionCase{"SimVersion", RELAYSIM_PATH, {"--version"}, 0, VersionLine("relaysim"), ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
