// The window programs' command-line parser: our options, Qt's own options left for
// QApplication, and the mistakes that end the program with exit status 2.
#include "cmdline/window_command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>

#include "build_info.h"

namespace {

using cmdline::Request;

std::unique_ptr<cmdline::WindowCommandLine> PanelCommandLine() {
    auto commandLine = std::make_unique<cmdline::WindowCommandLine>(
        QStringLiteral("relaypanel"), QStringLiteral("Test description."));
    commandLine->AddOption(
        {QStringLiteral("config"), QStringLiteral("Config file."), QStringLiteral("file")});
    return commandLine;
}

// An empty config means Value("config") must be empty after parsing, whether the option was absent
// or the parse failed.
struct ParseCase {
    const char* name;
    QStringList arguments;  // after argv[0]
    Request request;
    const char* config;  // value of --config after parsing
};

// Test output names the row.
void PrintTo(const ParseCase& row, std::ostream* out) {
    *out << row.name;
}

class WindowCommandLineParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(WindowCommandLineParse, ReadsOursAndPassesQtOptions) {
    const auto commandLine = PanelCommandLine();
    // Parse takes a full argv with the program name first, so "relaypanel" is put in front of each
    // row's arguments. On mismatch the parser's error text is printed.
    EXPECT_EQ(commandLine->Parse(QStringList{"relaypanel"} + GetParam().arguments),
              GetParam().request)
        << commandLine->ErrorText().toStdString();
    // Value is checked on error rows too. ConfigWithoutValue must return kError and still leave
    // config empty.
    EXPECT_EQ(commandLine->Value("config").toStdString(), GetParam().config);
}

// Qt options that take a value consume it, so ":3" and "400x300" are never stray arguments. Help
// wins over version, but an unknown option wins over help. --help-all is not offered. A Qt option
// with no value following it is a usage error, just like --config alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowCommandLineParse,
    ::testing::Values(
        ParseCase{"Nothing", {}, Request::kRun, ""},
        ParseCase{"ConfigSpaced", {"--config", "a.ini"}, Request::kRun, "a.ini"},
        ParseCase{"ConfigWithEquals", {"--config=b.ini"}, Request::kRun, "b.ini"},
        ParseCase{"ConfigOneDash", {"-config", "c.ini"}, Request::kRun, "c.ini"},
        ParseCase{"QtOptionsWithValues",
                  {"-platform", "offscreen", "-style", "fusion", "-display", ":3", "-geometry",
                   "400x300", "-qwindowtitle", "x"},
                  Request::kRun,
                  ""},
        ParseCase{"QtOptionWithEquals", {"-stylesheet=a.qss"}, Request::kRun, ""},
        ParseCase{"QtSwitches", {"-reverse", "-nograb", "-widgetcount"}, Request::kRun, ""},
        ParseCase{
            "QtOptionThenOurs", {"-platform", "xcb", "--config", "d.ini"}, Request::kRun, "d.ini"},
        ParseCase{"HelpLong", {"--help"}, Request::kHelp, ""},
        ParseCase{"HelpShort", {"-h"}, Request::kHelp, ""},
        ParseCase{"HelpQuestionMark", {"-?"}, Request::kHelp, ""},
        ParseCase{"HelpAfterQtOption", {"-platform", "offscreen", "--help"}, Request::kHelp, ""},
        ParseCase{"VersionLong", {"--version"}, Request::kVersion, ""},
        ParseCase{"VersionShort", {"-v"}, Request::kVersion, ""},
        ParseCase{"HelpWinsOverVersion", {"--version", "--help"}, Request::kHelp, ""},
        ParseCase{"UnknownOption", {"--frobnicate"}, Request::kError, ""},
        ParseCase{"UnknownBesideHelp", {"--help", "--frobnicate"}, Request::kError, ""},
        ParseCase{"QtHelpAllIsNotOffered", {"--help-all"}, Request::kError, ""},
        ParseCase{"StrayArgument", {"board.ini"}, Request::kError, ""},
        ParseCase{"ConfigWithoutValue", {"--config"}, Request::kError, ""},
        ParseCase{"QtOptionWithoutValue", {"-platform"}, Request::kError, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The help text starts with the usage line and the description, lists our own options, and hides
// every Qt option, including Qt's --help-all.
TEST(WindowCommandLine, HelpListsOurOptionsOnly) {
    const auto commandLine = PanelCommandLine();
    ASSERT_EQ(commandLine->Parse({"relaypanel", "--help"}), Request::kHelp);
    const QString help = commandLine->HelpText();
    EXPECT_TRUE(help.startsWith("Usage: relaypanel [options]\nTest description.\n"))
        << help.toStdString();
    for (const char* listed : {"--help", "--version", "--config <file>"})
        EXPECT_TRUE(help.contains(listed)) << listed;
    for (const char* hidden : {"-platform", "-style", "-display", "--help-all"})
        EXPECT_FALSE(help.contains(hidden)) << hidden;
}

// The error text is two lines: the program name with the option written without dashes, then a
// pointer to --help. A Qt option with its value earlier on the line changes nothing.
TEST(WindowCommandLine, ErrorNamesTheProgramTheOptionAndTheHelp) {
    const auto commandLine = PanelCommandLine();
    ASSERT_EQ(commandLine->Parse({"relaypanel", "-platform", "xcb", "--frobnicate"}),
              Request::kError);
    EXPECT_EQ(commandLine->ErrorText().toStdString(),
              "relaypanel: Unknown option 'frobnicate'.\n"
              "Try 'relaypanel --help' for more information.\n");
}

// Reads back what Answer printed to a temporary stream.
std::string Contents(std::FILE* file) {
    // Rewinding first lets the same stream be read again and again; each call returns everything
    // written from the start.
    std::rewind(file);
    std::string text;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
    return text;
}

// out and err are prefixes. An empty one means the stream must stay empty, because starts_with("")
// always holds and only the emptiness checks below catch stray output.
struct AnswerCase {
    const char* name;
    const char* argument;
    int exitCode;
    const char* out;  // the start of what goes to stdout
    const char* err;  // the start of what goes to stderr
};

// Test output names the row.
void PrintTo(const AnswerCase& row, std::ostream* out) {
    *out << row.name;
}

class WindowCommandLineAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(WindowCommandLineAnswer, PrintsToTheRightStreamWithTheRightCode) {
    const auto commandLine = PanelCommandLine();
    const Request request = commandLine->Parse({"relaypanel", GetParam().argument});
    // tmpfile can return null, hence the ASSERT below. The fclose deleter closes each stream, and
    // a tmpfile stream is removed once it is closed.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), &std::fclose);
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> err(std::tmpfile(), &std::fclose);
    ASSERT_TRUE(out && err);
    // Answer prints for the request, appends the footer to help, and returns the exit status: 0
    // for help and version, 2 for an error.
    EXPECT_EQ(commandLine->Answer(request, "FOOTER\n", out.get(), err.get()), GetParam().exitCode);
    EXPECT_TRUE(Contents(out.get()).starts_with(GetParam().out)) << Contents(out.get());
    EXPECT_TRUE(Contents(err.get()).starts_with(GetParam().err)) << Contents(err.get());
    // *out == '\0' asks whether the expected text is empty; in that case nothing may have been
    // written to stdout.
    EXPECT_EQ(Contents(out.get()).empty(), *GetParam().out == '\0');
    EXPECT_EQ(Contents(err.get()).empty(), *GetParam().err == '\0');
}

// This lives at namespace scope because an AnswerCase keeps only c_str(). A temporary string would
// leave the row pointing at freed memory.
const std::string kVersionLine = std::string("relaypanel ") + build_info::kVersion + "\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowCommandLineAnswer,
    ::testing::Values(AnswerCase{"Help", "--help", 0, "Usage: relaypanel", ""},
                      AnswerCase{"Version", "--version", 0, kVersionLine.c_str(), ""},
                      AnswerCase{"Error", "--frobnicate", 2, "", "relaypanel: Unknown option"}),
    [](const auto& info) { return std::string(info.param.name); });

// The footer follows the help after a newline and ends the output. stderr is passed directly
// because nothing is expected on it.
TEST(WindowCommandLine, HelpEndsWithTheFooter) {
    const auto commandLine = PanelCommandLine();
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), &std::fclose);
    ASSERT_TRUE(out);
    commandLine->Answer(commandLine->Parse({"relaypanel", "-h"}), "FOOTER\n", out.get(), stderr);
    EXPECT_TRUE(Contents(out.get()).ends_with("\nFOOTER\n"));
}

}  // namespace

namespace {

using cmdline::InterfaceLanguage;

// --lang takes zh or en; anything else is a usage error.
TEST(InterfaceLanguageOption, AcceptsZhAndEnOnly) {
    // "-lang=EN" shows that the single-dash spelling, the equals form and upper case are all
    // accepted. An empty value, an unknown value or a missing value is a usage error. Language()
    // is checked only for rows that parse to kRun.
    const struct {
        QStringList arguments;
        Request request;
        std::optional<InterfaceLanguage> language;
    } cases[] = {
        {{}, Request::kRun, std::nullopt},
        {{"--lang", "en"}, Request::kRun, InterfaceLanguage::kEnglish},
        {{"-lang=EN"}, Request::kRun, InterfaceLanguage::kEnglish},
        {{"--lang", "zh"}, Request::kRun, InterfaceLanguage::kChinese},
        {{"--lang", "de"}, Request::kError, std::nullopt},
        {{"--lang", ""}, Request::kError, std::nullopt},
        {{"--lang"}, Request::kError, std::nullopt},
    };
    // A new parser for each case keeps one case's --lang from leaking into the next. SCOPED_TRACE
    // names the arguments of any case that fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const auto commandLine = PanelCommandLine();
        EXPECT_EQ(commandLine->Parse(QStringList{"relaypanel"} + c.arguments), c.request);
        if (c.request == Request::kRun) {
            EXPECT_EQ(commandLine->Language(), c.language);
        }
    }
}

// Chinese unless English is asked for: the option wins over the per-user value, and a
// per-user value that names no language is ignored.
TEST(InterfaceLanguageChoice, ChineseUnlessEnglishIsChosen) {
    // ChooseLanguage(option, stored): the option decides when it is given. Otherwise a stored
    // "en", in any case, gives English, and anything else gives Chinese. For example, no option
    // with stored "fr" gives kChinese.
    const struct {
        std::optional<InterfaceLanguage> option;
        std::optional<std::string> stored;
        InterfaceLanguage chosen;
    } cases[] = {
        {std::nullopt, std::nullopt, InterfaceLanguage::kChinese},
        {std::nullopt, "en", InterfaceLanguage::kEnglish},
        {std::nullopt, "EN", InterfaceLanguage::kEnglish},
        {std::nullopt, "fr", InterfaceLanguage::kChinese},
        {InterfaceLanguage::kChinese, "en", InterfaceLanguage::kChinese},
        {InterfaceLanguage::kEnglish, "zh", InterfaceLanguage::kEnglish},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cmdline::ChooseLanguage(c.option, c.stored), c.chosen)
            << (c.stored ? *c.stored : "<none>");
}

}  // namespace
