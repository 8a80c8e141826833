// relayprobe: the ZM-470 bench tool.
#include <QApplication>

#include "cmdline/window_command_line.h"
#include "probe/form1.h"
#include "settings/user_store.h"

namespace {

// The help text handed to the command line parser, read as Latin-1.
constexpr char kDescription[] =
    "Bench tool for the ZM-470 network relay board: sends one prepared command over TCP\n"
    "(port 6722) or UDP (port 6723) and shows the board's raw reply.\n"
    "\n"
    "The last board address is kept in $XDG_CONFIG_HOME/Quorvane/ZM-470.conf (~/.config when\n"
    "XDG_CONFIG_HOME is unset). Qt's own options (-platform, -style, -display, ...) are\n"
    "accepted as well.";

}  // namespace

int main(int argc, char** argv) {
    cmdline::WindowCommandLine commandLine(QStringLiteral("relayprobe"),
                                           QString::fromLatin1(kDescription));
    const cmdline::Request request = commandLine.Parse(cmdline::Arguments(argc, argv));
    // Arguments are parsed before any QApplication exists. Any request other than running is
    // answered by the parser, and its result becomes the exit status.
    if (request != cmdline::Request::kRun) return commandLine.Answer(request);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("relayprobe"));
    QTranslator translator;
    // The language comes from the command line option or the stored "Language" setting. The
    // translator lives in main's scope, so it stays installed until exec returns.
    cmdline::InstallTranslation(
        QStringLiteral("relayprobe"),
        cmdline::ChooseLanguage(commandLine.Language(),
                                settings::UserStore::ProbeKey().ReadString("Language")),
        translator);
    probe::Form1 form;
    form.show();
    return QApplication::exec();
}
