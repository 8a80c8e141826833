// relayd: the daemon that owns the relay boards and shares them with every client.
#include <curl/curl.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSysInfo>
#include <cstdlib>
#include <iostream>

#include "build_info.h"
#include "relayd/config_file.h"
#include "relayd/daemon.h"
#include "relayd/link_connection.h"
#include "relayd/mqtt_bridge.h"
#include "relayd/service_notifier.h"
#include "relayd/signal_watch.h"
#include "relayd/web_access.h"

namespace {

// Exit code 1 means part of the daemon could not start. Exit code 2 means the arguments or
// configuration are at fault, and it is also what --check returns for a faulty file.
constexpr int kExitCannotRun = 1;
constexpr int kExitConfigFault = 2;

// Each log line goes to standard error with the program's prefix, and std::endl flushes it.
void Log(const std::string& line) {
    std::cerr << "relayd: " << line << std::endl;
}

constexpr const char* kDescription =
    R"(Owns the ZM-470 relay boards of its configuration file and shares them:
a JSON line API on a Unix socket, watch events, optionally a board port per board and
a web page.)";

// True when both sections say the same, wherever they stand in the file.
bool SameMqtt(std::optional<relayd::MqttConfig> a, std::optional<relayd::MqttConfig> b) {
    // The copies' line fields are zeroed, so a section that only moved within the file compares
    // equal.
    if (a) a->line = 0;
    if (b) b->line = 0;
    return a == b;
}

}  // namespace

// Order: curl, application, arguments, configuration, then the daemon with its journal, the web
// page and MQTT, and only then readiness and the signal handlers before the event loop.
int main(int argc, char** argv) {
    // Before any thread: the cloud boards' clients use libcurl from their workers.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("relayd");
    QCoreApplication::setApplicationVersion(build_info::kVersion);

    // getenv gives null for unset variables, and DefaultConfigPath receives them as they are.
    const std::string defaultConfig =
        relayd::DefaultConfigPath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    QCommandLineParser parser;
    parser.setApplicationDescription(kDescription);
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption configOption(
        "config", "The configuration file. Default: " + QString::fromStdString(defaultConfig),
        "file", QString::fromStdString(defaultConfig));
    QCommandLineOption checkOption("check",
                                   "Check the configuration file: exit 0 when it is sound, "
                                   "else 2 with FILE:LINE: reason for each fault.");
    parser.addOption(configOption);
    parser.addOption(checkOption);
    parser.process(app);
    // Positional arguments are refused with the configuration exit code.
    if (!parser.positionalArguments().isEmpty()) {
        std::cerr << "relayd: unexpected argument "
                  << parser.positionalArguments().first().toStdString() << "\n";
        return kExitConfigFault;
    }

    const std::string configPath = parser.value(configOption).toStdString();
    const relayd::ParsedConfig parsed = relayd::LoadConfigFile(configPath);
    // Faults are printed as FILE:LINE: reason lines, and --check stops just below, returning 0
    // only for a faultless file.
    if (!parsed.faults.empty()) {
        std::cerr << relayd::LoadFaultText(configPath, parsed);
        return kExitConfigFault;
    }
    if (parser.isSet(checkOption)) return EXIT_SUCCESS;

    // The [relayd] socket setting wins; otherwise the path comes from XDG_RUNTIME_DIR, and an
    // empty result means neither gave one.
    const std::string socketPath = !parsed.config.socketPath.empty()
                                       ? parsed.config.socketPath
                                       : relayd::DefaultSocketPath(std::getenv("XDG_RUNTIME_DIR"));
    if (socketPath.empty()) {
        Log("no socket path: set socket in [relayd] of " + configPath + " or XDG_RUNTIME_DIR");
        return kExitConfigFault;
    }

    relayd::SignalWatch signalWatch;
    relayd::Daemon daemon(relayd::MakeLinkConnection, Log);
    std::string error;
    const std::string stateDir =
        relayd::DefaultStateDir(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
    // A journalDays of 0 or less runs without a journal.
    if (parsed.config.journalDays > 0) {
        // The journal's thread logs through the event loop.
        auto journal = relayd::Journal::Open(
            stateDir + "/" + std::string(relayd::kJournalFile), parsed.config.journalDays,
            [&app](const std::string& line) {
                // Queued onto the application object, so Log runs on the main thread's event loop
                // rather than on the journal's thread; the line is captured by value.
                QMetaObject::invokeMethod(
                    &app, [line] { Log(line); }, Qt::QueuedConnection);
            },
            &error);
        // A journal that cannot open is logged, SetJournal then receives null, and the daemon
        // still starts.
        if (!journal) Log(error + ": relayd goes on without its journal");
        daemon.SetJournal(std::move(journal));
    }
    // A board failure here, or a web page failure below, ends the program with exit code 1.
    if (!daemon.Start(parsed.config, socketPath, &error)) {
        Log(error);
        return kExitCannotRun;
    }
    if (!daemon.StartWeb(parsed.config.web, stateDir, &error)) {
        Log(error);
        return kExitCannotRun;
    }
    Log("listening on " + socketPath + " with " + std::to_string(parsed.config.boards.size()) +
        " boards");
    // The broker follows the boards from here on; no [mqtt] section, no MQTT.
    std::unique_ptr<relayd::MqttClient> mqttClient;
    // Declared after the client, so it is destroyed first, as the bridge holds a reference to the
    // client.
    std::unique_ptr<relayd::MqttBridge> mqttBridge;
    if (const std::optional<relayd::MqttConfig>& mqtt = parsed.config.mqtt) {
        const relayd::MqttTopics topics(mqtt->prefix, mqtt->discoveryPrefix);
        // Without a clientId setting, the id is derived from the host name.
        const std::string clientId =
            !mqtt->clientId.empty()
                ? mqtt->clientId
                : relayd::DefaultMqttClientId(QSysInfo::machineHostName().toStdString());
        mqttClient = std::make_unique<relayd::MqttClient>(*mqtt, clientId, topics.Status(), Log);
        mqttBridge = std::make_unique<relayd::MqttBridge>(daemon, *mqttClient, topics,
                                                          build_info::kVersion, Log);
        // Started after the bridge exists, so the bridge's connected and message handlers and its
        // subscriptions are in place first.
        mqttClient->Start();
    }
    relayd::ServiceNotifier service;
    // Readiness is reported only once everything above has started.
    service.Ready();
    QObject::connect(&signalWatch, &relayd::SignalWatch::reloadRequested, [&] {
        service.Reloading();
        // A faulty file keeps the running configuration but still ends the reloading state.
        const relayd::ParsedConfig reloaded = relayd::LoadConfigFile(configPath);
        if (!reloaded.faults.empty()) {
            std::cerr << relayd::LoadFaultText(configPath, reloaded);
            Log("reload refused: the configuration in use stays");
            return service.Reloaded();
        }
        // These compare against the start-up configuration, which parsed keeps for the whole run,
        // so each reload repeats a notice while the file differs.
        if (reloaded.config.socketPath != parsed.config.socketPath)
            Log("the socket path changes at the next start only");
        if (reloaded.config.journalDays != parsed.config.journalDays)
            Log("journal-days changes at the next start only");
        if (reloaded.config.web != parsed.config.web)
            Log("the web page's settings change at the next start only");
        if (!SameMqtt(reloaded.config.mqtt, parsed.config.mqtt))
            Log("the [mqtt] section changes at the next start only");
        daemon.Reload(reloaded.config);
        Log("reloaded " + configPath);
        service.Reloaded();
    });
    QObject::connect(&signalWatch, &relayd::SignalWatch::stopRequested, &app, [&] {
        // Quitting ends app.exec. The locals then go in reverse order: the MQTT bridge before its
        // client, and both before the daemon.
        service.Stopping();
        QCoreApplication::quit();
    });
    return app.exec();
}
