// relayctl per call, side by side in one run against relaysim:
//   relayctl state  vs  minimal_query (connect, "00", one report)  and  Packet Sender's
//   command line doing the same query (it always waits out its -w time-out);
//   100 relayctl on/off calls in a row, and whether every command reached the board in order.
//   ctl_cost BIN_DIR [CALLS] [PACKETSENDER_CALLS]      (run it inside scripts/netns)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_stats.h"

extern char** environ;

namespace {

constexpr const char* kAddress = "127.0.7.12";
constexpr int kLoopCalls = 100;

// Starts a program with stdout and stderr going to outPath; returns its pid or -1.
pid_t Spawn(const std::vector<std::string>& args, const std::string& outPath = "/dev/null") {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// Runs a program to its end; milliseconds taken, or -1 when it failed (or, with
// exitCodeCounts, when it exited with another code than 0).
double TimedRun(const std::vector<std::string>& args, bool exitCodeCounts = true) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = Spawn(args);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const bool ok = WIFEXITED(status) && (!exitCodeCounts || WEXITSTATUS(status) == 0);
    return ok ? ms : -1;
}

std::string ReadAll(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The commands relaysim logged, in order of arrival ("tcp#3 <- 13  relays ...").
std::vector<std::string> ReceivedCommands(const std::string& log) {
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

bool WaitForText(const std::string& path, const std::string& text) {
    for (int i = 0; i < 500; ++i) {
        if (ReadAll(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Median of the successful runs; failures are counted.
double MedianOf(std::vector<double>& samples, int& failures) {
    std::vector<double> ok;
    for (const double ms : samples) {
        if (ms < 0) {
            ++failures;
        } else {
            ok.push_back(ms);
        }
    }
    return bench::Median(ok);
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
    const std::string folder = mkdtemp(folderTemplate);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);  // no per-user Config.ini of this machine
    const std::string simLog = folder + "/relaysim.log";
    const pid_t sim = Spawn({bin + "/relaysim", "--address", kAddress, "--no-cloud"}, simLog);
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
    const std::size_t before = ReceivedCommands(ReadAll(simLog)).size();
    for (int i = 0; i < kLoopCalls; ++i) {
        const int channel = i / 2 % 16 + 1;
        const bool on = i % 2 == 0;
        sent.push_back(std::string(on ? "1" : "2") + "0123456789ABCDEFG"[channel]);
        loopMs.push_back(TimedRun(
            {bin + "/relayctl", "--host", kAddress, on ? "on" : "off", std::to_string(channel)}));
        loopMinimalMs.push_back(TimedRun(minimal));
    }
    for (int i = 0; i < 500 && ReceivedCommands(ReadAll(simLog)).size() < before + kLoopCalls; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(sim, SIGTERM);
    waitpid(sim, nullptr, 0);
    std::vector<std::string> received = ReceivedCommands(ReadAll(simLog));
    received.erase(received.begin(), received.begin() + static_cast<long>(before));
    std::erase(received, std::string("00"));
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
    bench::PrintRow("on/off commands at the board in order, of 100 calls", inOrder, kLoopCalls,
                    "commands", "calls made");
    std::filesystem::remove_all(folder);
    return 0;
}
