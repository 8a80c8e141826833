/*
 * Reads a window program's command line with a QCommandLineParser before any QApplication exists.
 * The constructor registers help, version, --lang and Qt's own options, and AddOption adds the
 * program's options. Parse reads argv and records the first problem in error_, and Answer prints
 * help, version or that error and returns the exit code. Value and Language read the parsed
 * options, so they mean something only after Parse.
 */
#include "cmdline/window_command_line.h"

#include <QFile>
#include <utility>

#include "build_info.h"

namespace cmdline {

namespace {

// Qt's own options, which QApplication or the xcb platform plugin take out of argv. They
// are accepted here (not listed in --help) so that they keep working for the window.
struct QtOption {
    const char* name;
    bool takesValue;
};
// These are registered hidden so that the parser does not reject them as unknown. Their values are
// parsed and then ignored here; QApplication still finds them in argv later.
constexpr QtOption kQtOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"qwindowicon", true},
    {"qwindowtitle", true},
    {"reverse", false},
    {"session", true},
    {"geometry", true},
    {"title", true},
    {"display", true},
    {"name", true},
    {"visual", true},
    {"nograb", false},
    {"dograb", false},
    {"style", true},
    {"stylesheet", true},
    {"widgetcount", false},
    {"qmljsdebugger", true},
};

}  // namespace

const QString kLanguageOption = QStringLiteral("lang");

QStringList Arguments(int argc, char** argv) {
    QStringList arguments;
    // QFile::decodeName converts each byte string with the local 8-bit encoding, the same way Qt
    // decodes file names.
    for (int i = 0; i < argc; ++i) arguments << QFile::decodeName(argv[i]);
    return arguments;
}

WindowCommandLine::WindowCommandLine(QString program, const QString& description)
    : program_(std::move(program)) {
    // Qt's options have one dash and long names ("-platform"); ours are read the same way,
    // so "-config" and "--config" are one option.
    parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser_.setApplicationDescription(description);
    // Not addHelpOption(): its --help-all would list Qt's options, which are ours to hide.
    parser_.addOption({{QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
                       QStringLiteral("Displays this help.")});
    parser_.addVersionOption();
    parser_.addOption({kLanguageOption,
                       QStringLiteral("Interface language: zh (the default) or en. Without it, "
                                      "Language in the per-user settings decides."),
                       QStringLiteral("language")});
    for (const QtOption& qt : kQtOptions) {
        QCommandLineOption option(QString::fromLatin1(qt.name));
        if (qt.takesValue) option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser_.addOption(option);
    }
}

void WindowCommandLine::AddOption(const QCommandLineOption& option) {
    parser_.addOption(option);
}

Request WindowCommandLine::Parse(const QStringList& arguments) {
    // error_ is cleared first, so a second Parse on the same object does not report the earlier
    // failure.
    error_.clear();
    // The checks run in order and only the first problem is kept: a parse error, then a stray
    // positional word, then a --lang value other than zh or en.
    if (!parser_.parse(arguments)) {
        error_ = parser_.errorText();
    } else if (!parser_.positionalArguments().isEmpty()) {
        error_ = QStringLiteral("Unexpected argument '%1'.").arg(parser_.positionalArguments()[0]);
    } else if (parser_.isSet(kLanguageOption) && !Language()) {
        error_ = QStringLiteral("Unknown language '%1' (en or zh).").arg(Value(kLanguageOption));
    }
    if (!error_.isEmpty()) return Request::kError;
    // Help wins over version, and both count only when the command line has no error, so "--help
    // --bogus" is still an error.
    if (parser_.isSet(QStringLiteral("help"))) return Request::kHelp;
    if (parser_.isSet(QStringLiteral("version"))) return Request::kVersion;
    return Request::kRun;
}

QString WindowCommandLine::Value(const QString& name) const {
    return parser_.value(name);
}

std::optional<InterfaceLanguage> WindowCommandLine::Language() const {
    if (!parser_.isSet(kLanguageOption)) return std::nullopt;
    return ParseLanguage(parser_.value(kLanguageOption));
}

QString WindowCommandLine::HelpText() const {
    // Without a QCoreApplication Qt cannot name the executable: the usage line is ours.
    const QString text = parser_.helpText();
    // The parser's first line is its own usage line. Everything from its first line break on is
    // kept after ours.
    return QStringLiteral("Usage: %1 [options]").arg(program_) + text.mid(text.indexOf('\n'));
}

QString WindowCommandLine::VersionText() const {
    return program_ + ' ' + QString::fromLatin1(build_info::kVersion) + '\n';
}

QString WindowCommandLine::ErrorText() const {
    return QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(program_, error_);
}

int WindowCommandLine::Answer(Request request, const QString& helpFooter, std::FILE* out,
                              std::FILE* err) const {
    switch (request) {
        case Request::kHelp:
            std::fputs(qPrintable(HelpText() + helpFooter), out);
            return kExitAnswered;
        case Request::kVersion:
            std::fputs(qPrintable(VersionText()), out);
            return kExitAnswered;
        case Request::kError:
        case Request::kRun:
            break;
    }
    // Requests not answered above, kError included, print ErrorText on err and return kExitUsage.
    std::fputs(qPrintable(ErrorText()), err);
    return kExitUsage;
}

}  // namespace cmdline
