// relaysim: the ZM-470 relay board (TCP 6722, UDP 6723) and the cloud relay service
// (HTTP) on loopback, for trying the programs and for end-to-end tests.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimer>
#include <iostream>
#include <memory>
#include <vector>

#include "build_info.h"
#include "sim/board_simulator.h"
#include "sim/cloud_service.h"
#include "sim/event_log.h"
#include "sim/loopback_address.h"
#include "sim/relay_bank.h"

namespace {

// Printed by --help ahead of the option list; the ports, defaults and option names it quotes are
// repeated in kFlags, so the two must change together.
constexpr const char* kDescription = R"(Simulates the ZM-470 network relay board on loopback.

The board (TCP port 6722, several clients at once; UDP port 6723, one-way):
  00      state query; answered on TCP with the state report (never on UDP)
  1k, 2k  switch relay k on (1) or off (2); k = 1-9 for channels 1-9, A-G for 10-16
  1X, 2X  switch all 16 relays on or off
  Suffixes after a switching command:
    (none)  plain switching
    *       momentary: switch, then switch back after the pulse (--pulse-ms)
    K       press of the board's local key: toggles the relay(s), whatever 1 or 2 says
    :n      delay: switch, then switch back after n seconds (1-65535; :0 = plain)
  A new command on a relay cancels the switch-back it had pending.
  Commands may arrive back to back in one read ("0013" is "00" then "13"); the digits of
  ":n" are taken greedily (at most 5). Bytes that start no command are logged and
  ignored. A read ending inside a command ("1", "13:") is completed by the next read of
  the same connection. Other commands get no answer.
  Reports: plain8 "10000000" (channels 1-8), plain16 (channels 1-16), or hex "HX02C000"
  (2 bytes, 4 upper-case hex digits, channel 1 = bit 3 of the first digit).

The cloud relay service (HTTP, default port 6724, same address as the board):
  POST /SyncServiceImpl.svc/ORO20473053N93Y  state query; body "<S>" (a JSON string)
  POST /SyncServiceImpl.svc/BH407J5Q77Z3H9   command; body "<S>=<command>"
  S is the scrambled credential text "timestamp,deviceId,password"; the service accepts
  timestamps within --cloud-window-s of its own clock, read as the client reads it (the
  local time as UTC plus the zone's standard-time bias, in seconds). Replies are XML,
  <string xmlns="http://schemas.microsoft.com/2003/10/Serialization/">text</string>:
    query    the relay state (--cloud-state characters), "?" while --offline, or the
             refusal code (4001, 4002) as text
    command  0 accepted and carried out by the board; 4001 bad payload, wrong password or
             unknown command; 4002 device not registered; 4004 board offline
  Registered by default: device ID ZM470SIM000001, password 123456 (--device replaces it).

With --boards N, N boards listen on consecutive addresses from --address (each with relays
of its own, all with the same options and faults; the cloud service reaches the first), and
each log line of a board starts with its address.

The program listens only on loopback (127.0.0.0/8 or ::1) and refuses any other address.
Each command received is printed with a UTC time stamp.)";

// One row per command-line option: a non-null valueName makes an option that takes a value and
// falls back to defaultValue when absent; a null valueName makes a plain switch read with isSet,
// and its defaultValue is never read.
struct Flag {
    const char* name;
    const char* help;
    const char* valueName;  // nullptr for a switch
    const char* defaultValue;
};

const Flag kFlags[] = {
    {"address", "Loopback address to listen on (127.0.0.0/8 or ::1).", "addr", "127.0.0.1"},
    {"boards", "Number of boards, on consecutive IPv4 addresses from --address.", "n", "1"},
    {"tcp-port", "Board TCP port.", "port", "6722"},
    {"udp-port", "Board UDP port.", "port", "6723"},
    {"report", "Report form: plain8, plain16 or hex.", "form", "plain8"},
    {"pulse-ms", "Length of the \"*\" pulse in milliseconds.", "ms", "500"},
    {"state", "Initial relays, one '0'/'1' per channel from channel 1.", "bits", ""},
    {"drop-after", "Fault: close each connection after it got n replies (0 = never).", "n", "0"},
    {"silent", "Fault: accept and carry out commands, never answer.", nullptr, nullptr},
    {"refuse", "Fault: do not listen on TCP (connections are refused).", nullptr, nullptr},
    {"garbage", "Fault: answer \"00\" with garbage bytes instead of a report.", nullptr, nullptr},
    {"split", "Fault: send each report in two writes, --split-gap-ms apart.", nullptr, nullptr},
    {"split-gap-ms", "Gap between the two halves of a split report.", "ms", "100"},
    {"double", "Fault: send every report twice in one write.", nullptr, nullptr},
    {"offline", "The board has no link to the cloud service (its LAN side still works).", nullptr,
     nullptr},
    {"no-cloud", "Do not run the cloud relay service.", nullptr, nullptr},
    {"cloud-port", "Cloud service HTTP port (0 = any free port, printed at start).", "port",
     "6724"},
    {"device",
     "Register a cloud device as ID:PASSWORD (repeatable; replaces the default device "
     "ZM470SIM000001:123456).",
     "id:password", ""},
    {"cloud-state", "Characters in a cloud state reply: 8 or 16.", "n", "16"},
    {"cloud-window-s", "Accepted distance of a request's timestamp from the clock, seconds.", "s",
     "120"},
    {"cloud-fault",
     "Cloud fault: none, slow (reply after --cloud-delay-ms), http500, reset (close "
     "without reply), badxml, huge (10 MiB reply), or 4001..4005 (every command gets that "
     "code).",
     "fault", "none"},
    {"cloud-delay-ms", "Delay of the slow cloud fault.", "ms", "5500"},
    {"quiet", "Print nothing about commands.", nullptr, nullptr},
    {"run-ms", "Exit after this many milliseconds (0 = run until stopped).", "ms", "0"},
};

// Exact, case-sensitive match; any other text, such as "Hex", gives nullopt.
std::optional<sim::ReportForm> ParseReportForm(const QString& text) {
    if (text == "plain8") return sim::ReportForm::kPlain8;
    if (text == "plain16") return sim::ReportForm::kPlain16;
    if (text == "hex") return sim::ReportForm::kHex;
    return std::nullopt;
}

// A whole non-negative number no larger than max; nullopt otherwise.
std::optional<int> ParseCount(const QString& text, int max) {
    // toInt fails on text that is not a number or does not fit an int; the range check then limits
    // the value to 0..max, so "70000" with max 65535 gives nullopt.
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 0 || value > max) return std::nullopt;
    return value;
}

// Most boards one relaysim serves.
constexpr int kMaxBoards = 1024;

// Prints the message on stderr and yields exit status 2, which main returns directly, so every
// startup error ends the program before the event loop runs.
int Fail(const QString& message) {
    std::cerr << "relaysim: " << message.toStdString() << '\n';
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("relaysim");
    QCoreApplication::setApplicationVersion(build_info::kVersion);

    QCommandLineParser parser;
    parser.setApplicationDescription(kDescription);
    parser.addHelpOption();
    parser.addVersionOption();
    // Builds one QCommandLineOption per row; the help gains " Default: x." only for a non-empty
    // default, so --state and --device, whose empty default means none, show no default.
    for (const Flag& flag : kFlags) {
        QCommandLineOption option(flag.name, flag.help);
        if (flag.valueName != nullptr) {
            option.setValueName(flag.valueName);
            option.setDefaultValue(flag.defaultValue);
            // Dereferenced only inside the valueName check, which matters because the switches
            // carry a null defaultValue.
            if (*flag.defaultValue != '\0')
                option.setDescription(QString(flag.help) + " Default: " + flag.defaultValue + ".");
        }
        parser.addOption(option);
    }
    // Handles --help, --version and unknown options, exiting the process in those cases before any
    // value below is read.
    parser.process(app);

    // The address is checked first because the addresses of the extra boards are derived from it.
    const std::optional<QHostAddress> address = sim::ParseLoopbackAddress(parser.value("address"));
    if (!address)
        return Fail("refusing --address " + parser.value("address") +
                    ": only 127.0.0.0/8 or ::1 is allowed");
    // These results are only checked further down, after the board addresses, so a bad --boards is
    // reported even when a port is also bad.
    const auto tcpPort = ParseCount(parser.value("tcp-port"), 65535);
    const auto udpPort = ParseCount(parser.value("udp-port"), 65535);
    const auto form = ParseReportForm(parser.value("report"));
    const auto pulseMs = ParseCount(parser.value("pulse-ms"), 3600000);
    const auto dropAfter = ParseCount(parser.value("drop-after"), 1000000);
    const auto splitGapMs = ParseCount(parser.value("split-gap-ms"), 60000);
    const auto runMs = ParseCount(parser.value("run-ms"), 86400000);
    // 0 passes ParseCount but is refused here; kMaxBoards is the upper bound.
    const auto boardCount = ParseCount(parser.value("boards"), kMaxBoards);
    if (!boardCount || *boardCount < 1)
        return Fail("--boards takes a whole number from 1 to " + QString::number(kMaxBoards));
    std::vector<QHostAddress> addresses{*address};
    for (int n = 1; n < *boardCount; ++n) {
        const std::optional<QHostAddress> next = sim::ParseLoopbackAddress(
            QHostAddress(address->toIPv4Address() + static_cast<quint32>(n)).toString());
        // Only an IPv4 base can be counted up, so ::1 with more than one board stops here before
        // next is used.
        if (address->protocol() != QAbstractSocket::IPv4Protocol)
            return Fail("--boards above 1 takes an IPv4 --address");
        if (!next)
            return Fail("--boards " + parser.value("boards") + " from " + address->toString() +
                        " leaves 127.0.0.0/8");
        addresses.push_back(*next);
    }
    if (!tcpPort || !udpPort) return Fail("ports must be numbers from 0 to 65535");
    if (!form) return Fail("--report must be plain8, plain16 or hex");
    if (!pulseMs || !dropAfter || !splitGapMs || !runMs)
        return Fail("--pulse-ms, --drop-after, --split-gap-ms and --run-ms take whole numbers");
    const QString state = parser.value("state");
    // An empty string is allowed and leaves every relay released; otherwise one '0' or '1' per
    // channel from channel 1, at most 16.
    if (state.size() > 16 || state.contains(QRegularExpression("[^01]")))
        return Fail("--state takes up to 16 characters '0' or '1'");

    // With --quiet the log has no stream, so every Write returns without output.
    sim::EventLog log(parser.isSet("quiet") ? nullptr : &std::cout);
    // This bank belongs to the first board and is also the one the cloud service switches.
    sim::RelayBank bank{std::chrono::milliseconds(*pulseMs)};
    bank.Reset(state.toStdString());

    // The first board's relays are the cloud service's; the others have their own.
    std::vector<std::unique_ptr<sim::RelayBank>> ownBanks;
    // Declared after bank and ownBanks, so on return the boards are destroyed before the relay
    // banks they were given.
    std::vector<std::unique_ptr<sim::BoardSimulator>> boards;
    for (const QHostAddress& boardAddress : addresses) {
        sim::RelayBank* boardBank = &bank;
        // boards is empty only while the first address is handled, so only that board uses the
        // shared bank; each later board gets its own bank with the same pulse and initial state.
        if (!boards.empty()) {
            ownBanks.push_back(
                std::make_unique<sim::RelayBank>(std::chrono::milliseconds(*pulseMs)));
            ownBanks.back()->Reset(state.toStdString());
            boardBank = ownBanks.back().get();
        }
        sim::BoardOptions options;
        options.address = boardAddress;
        options.tcpPort = static_cast<quint16>(*tcpPort);
        options.udpPort = static_cast<quint16>(*udpPort);
        options.reportForm = *form;
        // The address prefix is added only with several boards, so a single board's lines carry no
        // prefix.
        if (addresses.size() > 1) options.logPrefix = boardAddress.toString().toStdString() + " ";
        auto board = std::make_unique<sim::BoardSimulator>(options, boardBank);
        // Every board gets the same log, options and faults from the command line.
        board->SetLog(&log);
        board->SetDropAfterReplies(*dropAfter);
        board->SetSilent(parser.isSet("silent"));
        board->SetGarbageReports(parser.isSet("garbage"));
        board->SetSplitReports(parser.isSet("split"), std::chrono::milliseconds(*splitGapMs));
        board->SetDoubleReports(parser.isSet("double"));
        board->SetOffline(parser.isSet("offline"));
        board->SetRefuseConnections(parser.isSet("refuse"));
        QString error;
        // A failure returns at once; the boards already started are destroyed as the vectors go
        // out of scope.
        if (!board->Start(&error))
            return Fail("cannot listen on " + boardAddress.toString() + ": " + error);
        boards.push_back(std::move(board));
    }
    // The cloud service reads the online flag of this first board only.
    sim::BoardSimulator& board = *boards.front();

    // Declared after boards, so it is destroyed first and its thread cannot call the lambda below
    // on a destroyed board.
    std::unique_ptr<sim::CloudService> cloud;
    if (!parser.isSet("no-cloud")) {
        // The cloud options are parsed and checked only without --no-cloud, so invalid cloud
        // values are ignored while the service is off.
        const auto cloudPort = ParseCount(parser.value("cloud-port"), 65535);
        const auto window = ParseCount(parser.value("cloud-window-s"), 86400);
        const auto delayMs = ParseCount(parser.value("cloud-delay-ms"), 600000);
        const QString stateLength = parser.value("cloud-state");
        // Filled by ParseCloudFault only for a forced code 4001..4005; it stays 0 otherwise.
        int forcedCode = 0;
        const auto fault =
            sim::ParseCloudFault(parser.value("cloud-fault").toStdString(), &forcedCode);
        if (!cloudPort || !window || !delayMs)
            return Fail("--cloud-port, --cloud-window-s and --cloud-delay-ms take whole numbers");
        if (stateLength != "8" && stateLength != "16") return Fail("--cloud-state must be 8 or 16");
        if (!fault) return Fail("unknown --cloud-fault " + parser.value("cloud-fault"));

        sim::CloudOptions cloudOptions;
        // The service listens on the base --address, not on the extra boards' addresses.
        cloudOptions.address = address->toString().toStdString();
        cloudOptions.port = *cloudPort;
        cloudOptions.stateLength = stateLength.toInt();
        cloudOptions.clockWindowSeconds = *window;
        // The lambda captures board by reference and runs on the service thread; it reports a link
        // unless the board is offline, as --offline sets it.
        cloud = std::make_unique<sim::CloudService>(
            bank, [&board] { return !board.Offline(); }, cloudOptions);
        // The default device is registered only when no --device is given, so any --device
        // replaces it.
        QStringList devices = parser.values("device");
        if (devices.isEmpty())
            devices << QString("%1:%2").arg(QLatin1String(sim::kDemoDeviceId),
                                            QLatin1String(sim::kDemoDevicePassword));
        for (const QString& device : devices) {
            // Splits at the first colon: "dev:pa:ss" registers ID "dev" with password "pa:ss"; a
            // missing colon (-1) or an empty ID (0) is refused, while an empty password is
            // accepted.
            const qsizetype colon = device.indexOf(':');
            if (colon < 1) return Fail("--device takes ID:PASSWORD, got " + device);
            cloud->AddDevice(
                {device.left(colon).toStdString(), device.mid(colon + 1).toStdString()});
        }
        // Fault, delay and log are set before Start, so the first request already sees them.
        cloud->SetFault(*fault, forcedCode);
        cloud->SetSlowDelay(std::chrono::milliseconds(*delayMs));
        cloud->SetLog(&log);
        std::string cloudError;
        if (!cloud->Start(&cloudError))
            return Fail("cloud service: " + QString::fromStdString(cloudError));
    }

    // With --run-ms the event loop quits after that time; 0 runs until the process is stopped.
    if (*runMs > 0) QTimer::singleShot(*runMs, &app, &QCoreApplication::quit);
    const int code = app.exec();
    // Stops the cloud thread before the boards and banks it reaches are destroyed on return.
    if (cloud) cloud->Stop();
    return code;
}
