// relaypanel: the operator's controller for the ZM-470 relay board.
#include <QApplication>
#include <QFile>
#include <filesystem>

#include "cmdline/window_command_line.h"
#include "panel/form1.h"
#include "panel/message_box.h"
#include "panel/termination_signals.h"
#include "settings/config_text.h"
#include "settings/panel_config.h"

namespace {

constexpr char kDescription[] =
    "Controls the relays of a ZM-470 network relay board, on the local network (TCP port 6722)\n"
    "or through the cloud relay service.\n"
    "\n"
    "Config.ini: the file given with --config; otherwise Config.ini beside the program when\n"
    "there is one (portable use); otherwise the per-user file\n"
    "$XDG_CONFIG_HOME/Quorvane/Config.ini (~/.config when XDG_CONFIG_HOME is unset), which the\n"
    "settings dialog creates when it saves.\n"
    "\n"
    "Qt's own options (-platform, -style, -display, ...) are accepted as well.";

// The bytes of argv that the option's value was read from: a path is kept as the bytes the
// user gave, whatever their encoding (the parser's text loses bytes that are not valid in
// the locale's encoding). The value's own encoding when no argument gives it.
std::string ValueBytes(const cmdline::WindowCommandLine& commandLine, const QString& name, int argc,
                       char** argv) {
    const QString value = commandLine.Value(name);
    const std::string forms[] = {"-" + name.toStdString(), "--" + name.toStdString()};
    std::string bytes = QFile::encodeName(value).toStdString();
    // The last occurrence counts, as for the parser.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--") break;
        for (const std::string& form : forms) {
            std::string_view given;
            if (argument == form && i + 1 < argc)
                given = argv[i + 1];
            else if (argument.starts_with(form + "="))
                given = argument.substr(form.size() + 1);
            else
                continue;
            if (QFile::decodeName(QByteArray(given.data(), static_cast<qsizetype>(given.size()))) ==
                value)
                bytes = given;
        }
    }
    return bytes;
}

// --config FILE as a path; empty when not given.
std::filesystem::path ExplicitConfigPath(const cmdline::WindowCommandLine& commandLine, int argc,
                                         char** argv) {
    const std::string bytes = ValueBytes(commandLine, QStringLiteral("config"), argc, argv);
    if (bytes.empty()) return {};
    return std::filesystem::absolute(bytes);
}

// The last lines of --help: the Config.ini this run would use.
QString ConfigInUse(const std::filesystem::path& configPath) {
    std::error_code error;
    const bool exists = std::filesystem::exists(configPath, error);
    return QStringLiteral("\nConfig.ini in use: %1%2\n")
        .arg(settings::MessageText(configPath.native()),
             exists ? QString() : QStringLiteral(" (not there yet: built-in settings)"));
}

}  // namespace

int main(int argc, char** argv) {
    cmdline::WindowCommandLine commandLine(QString::fromLatin1(panel::kApplicationTitle),
                                           QString::fromLatin1(kDescription));
    commandLine.AddOption({QStringLiteral("config"),
                           QStringLiteral("Use <file> as Config.ini (created when the settings "
                                          "dialog saves)."),
                           QStringLiteral("file")});
    const cmdline::Request request = commandLine.Parse(cmdline::Arguments(argc, argv));
    const std::filesystem::path configPath =
        settings::ResolveConfigPath(ExplicitConfigPath(commandLine, argc, argv));
    if (request != cmdline::Request::kRun)
        return commandLine.Answer(request, ConfigInUse(configPath));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(panel::kApplicationTitle));
    const settings::UserStore store = settings::UserStore::PanelKey();
    QTranslator translator;
    cmdline::InstallTranslation(
        QStringLiteral("relaypanel"),
        cmdline::ChooseLanguage(commandLine.Language(), store.ReadString("Language")), translator);
    panel::TForm1 form(panel::PanelEnvironment{configPath, store, {}});
    form.show();
    panel::CloseOnTerminationSignals(form);
    return QApplication::exec();
}
