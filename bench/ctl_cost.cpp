// relayctl per call, side by side in one run against relaysim:
//   relayctl state  vs  minimal_query (connect, "00", one report)  and  Packet Sender's
//   command line doing the same query (it always waits out its -w time-out);
//   100 relayctl on/off calls in a row, and whether every command reached the board in order.
//   ctl_cost BIN_DIR [CALLS] [PACKETSENDER_CALLS]      (run it inside scripts/netns)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_stats.h"
#include "bench/process_run.h"

namespace {

using bench::MedianOf;
using bench::ReadAll;
using bench::Spawn;
using bench::TimedRun;
using bench::WaitForText;

// relaysim, relayctl, minimal_query and Packet Sender are all pointed at this one address, so
// every process talks to the same simulated board.
constexpr const char* kAddress = "127.0.7.12";
constexpr int kLoopCalls = 100;

// The commands relaysim logged, in order of arrival ("tcp#3 <- 13  relays ...").
std::vector<std::string> ReceivedCommands(const std::string& log) {
    // Keeps the first word after " <- " on each log line and skips lines without the arrow; for
    // "tcp#3 <- 13  relays" the rest is "13  relays", whose first space is at 2, so "13" is kept.
    std::vector<std::string> commands;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t arrow = line.find(" <- ");
        if (arrow == std::string::npos) continue;
        const std::string rest = line.substr(arrow + 4);
        commands.push_back(rest.substr(0, rest.find(' ')));
    }
    return commands;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ctl_cost BIN_DIR [CALLS] [PACKETSENDER_CALLS]\n");
        return 2;
    }
    const std::string bin = argv[1];
    const int calls = argc > 2 ? std::atoi(argv[2]) : 200;
    const int packetSenderCalls = argc > 3 ? std::atoi(argv[3]) : 20;
    char folderTemplate[] = "/tmp/ctl_cost.XXXXXX";
    // mkdtemp fills in the XXXXXX in place; the folder holds the config home and relaysim's log,
    // and it is removed at the end.
    const std::string folder = mkdtemp(folderTemplate);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);  // no per-user Config.ini of this machine
    const std::string simLog = folder + "/relaysim.log";
    const pid_t sim = Spawn({bin + "/relaysim", "--address", kAddress, "--no-cloud"}, simLog);
    // relaysim counts as started once "listening" shows up in its log; otherwise the run ends with
    // 1.
    if (sim < 0 || !WaitForText(simLog, "listening")) {
        std::fprintf(stderr, "ctl_cost: relaysim did not start\n");
        return 1;
    }

    const std::vector<std::string> relayctl = {bin + "/relayctl", "--host", kAddress,
                                               "--channels",      "8",      "state"};
    const std::vector<std::string> minimal = {bin + "/minimal_query", kAddress};
    const std::vector<std::string> packetSender = {"packetsender", "-q",     "-A",   "-taw",
                                                   "200",          kAddress, "6722", "00"};
    std::vector<double> ctlMs, minimalMs, packetSenderMs;
    for (int i = 0; i < calls; ++i) {  // alternate, so both see the same machine
        ctlMs.push_back(TimedRun(relayctl));
        minimalMs.push_back(TimedRun(minimal));
        // Packet Sender exits with 2 even when it printed the reply.
        if (i < packetSenderCalls) packetSenderMs.push_back(TimedRun(packetSender, false));
    }

    std::vector<std::string> sent;
    std::vector<double> loopMs, loopMinimalMs;
    // The timing phase's commands are already in the log, so counting from here leaves only the
    // loop's commands.
    const std::size_t before = ReceivedCommands(ReadAll(simLog)).size();
    for (int i = 0; i < kLoopCalls; ++i) {
        // Each channel gets an on and then an off: i = 0 and 1 switch channel 1, and i = 2 and 3
        // switch channel 2; i / 2 reaches 49, so after channel 16 (i = 30, 31) it wraps back to
        // channel 1 at i = 32.
        const int channel = i / 2 % 16 + 1;
        const bool on = i % 2 == 0;
        // The expected board command is "1" for on or "2" for off, followed by the channel's
        // character; channel 10 switched off gives "2A".
        sent.push_back(std::string(on ? "1" : "2") + "0123456789ABCDEFG"[channel]);
        loopMs.push_back(TimedRun(
            {bin + "/relayctl", "--host", kAddress, on ? "on" : "off", std::to_string(channel)}));
        // Each minimal_query in between also sends "00" to the same board; those queries are
        // dropped from the log before the order check.
        loopMinimalMs.push_back(TimedRun(minimal));
    }
    // Waits up to 500 x 10 ms for every loop command to appear in the log; past that, the count
    // may fall short.
    for (int i = 0; i < 500 && ReceivedCommands(ReadAll(simLog)).size() < before + kLoopCalls; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(sim, SIGTERM);
    waitpid(sim, nullptr, 0);
    std::vector<std::string> received = ReceivedCommands(ReadAll(simLog));
    received.erase(received.begin(), received.begin() + static_cast<long>(before));
    std::erase(received, std::string("00"));
    // Counts the leading run of received commands that match what was sent; the first missing or
    // reordered command ends the run, even if later ones arrived.
    int inOrder = 0;
    while (inOrder < kLoopCalls && static_cast<std::size_t>(inOrder) < received.size() &&
           received[static_cast<std::size_t>(inOrder)] == sent[static_cast<std::size_t>(inOrder)])
        ++inOrder;

    int ctlFailures = 0, minimalFailures = 0, packetSenderFailures = 0, loopFailures = 0,
        loopMinimalFailures = 0;
    const double ctl = MedianOf(ctlMs, ctlFailures);
    const double yardstick = MedianOf(minimalMs, minimalFailures);
    const double packetSenderMedian = MedianOf(packetSenderMs, packetSenderFailures);
    const double loopMedian = MedianOf(loopMs, loopFailures);
    const double loopMinimalMedian = MedianOf(loopMinimalMs, loopMinimalFailures);
    std::printf(
        "ctl_cost: %d calls each (Packet Sender %d), failures: relayctl %d, "
        "minimal_query %d, packetsender %d, loop %d/%d; the board got %zu commands in "
        "the loop\n",
        calls, packetSenderCalls, ctlFailures, minimalFailures, packetSenderFailures, loopFailures,
        loopMinimalFailures, received.size());
    bench::PrintHeader();
    bench::PrintRow("relayctl state, process start to exit", ctl, yardstick, "ms",
                    "minimal C++ query");
    bench::PrintRow("relayctl state, process start to exit", ctl, packetSenderMedian, "ms",
                    "packetsender -q -A -taw 200");
    bench::PrintRow("relayctl on/off, per call in a loop of 100", loopMedian, loopMinimalMedian,
                    "ms", "minimal C++ query");
    // The in-order count is our figure and the number of calls is the yardstick, so a ratio of
    // 1.00 means every command reached the board in order.
    bench::PrintRow("on/off commands at the board in order, of 100 calls", inOrder, kLoopCalls,
                    "commands", "calls made");
    std::filesystem::remove_all(folder);
    return 0;
}
