// The command line of a window program, read before any QApplication exists, so that
// --help, --version and mistakes are answered on a machine without a display. Qt's own
// options (-platform, -style, -display, ...) are accepted here and left in argv for
// QApplication, which takes them out when it starts.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>

#include "cmdline/interface_language.h"

namespace cmdline {

// Exit code of a run that only answered (--help, --version).
inline constexpr int kExitAnswered = 0;
// Exit code of a command line that cannot be used (unknown option, missing value, stray
// argument).
inline constexpr int kExitUsage = 2;

// What the command line asks of the program.
enum class Request { kRun, kHelp, kVersion, kError };

// The arguments of main() as Qt strings (the local 8-bit encoding), argv[0] included.
QStringList Arguments(int argc, char** argv);

class WindowCommandLine {
  public:
    // program names the executable in the usage line, the version line and messages.
    WindowCommandLine(QString program, const QString& description);

    // Adds one of the program's own options.
    void AddOption(const QCommandLineOption& option);

    // Reads the arguments (argv[0] first). Every option is also accepted with one dash.
    Request Parse(const QStringList& arguments);

    // The value of an option after Parse; empty when not given.
    QString Value(const QString& name) const;
    // The interface language --lang asks for after Parse; nullopt when not given.
    std::optional<InterfaceLanguage> Language() const;

    // Usage, description and the program's options (Qt's are not listed).
    QString HelpText() const;
    // "<program> <version>".
    QString VersionText() const;
    // What was wrong, and where to read more.
    QString ErrorText() const;

    // Prints the answer to a request other than kRun (help with helpFooter appended and the
    // version on out, the error on err) and returns the program's exit code.
    int Answer(Request request, const QString& helpFooter = {}, std::FILE* out = stdout,
               std::FILE* err = stderr) const;

  private:
    QString program_;
    QCommandLineParser parser_;
    QString error_;
};

}  // namespace cmdline
