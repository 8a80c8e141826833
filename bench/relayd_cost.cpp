// relayd side by side with yardsticks in one run, against relaysim:
//   relayctl --board B on 3 through relayd  vs  relayctl --host ... on 3 straight to the board;
//   a set through the API -> the state event at a watch client  vs  a raw round trip at the
//   board (the command and a query on one connection, up to the report that shows it);
//   one relayd polling 256 boards (relaysim --boards 256) at 1 s for SECONDS: its CPU and
//   resident memory against minimal_poller polling the same boards in the same run, every
//   board online, and report -> state event at a watch client (the report's time from
//   relaysim's log, whole milliseconds) against minimal_poller's query -> report.
//   relayd_cost BIN_DIR [SECONDS] [CALLS]      (run it inside scripts/netns)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <QString>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "bench/bench_stats.h"
#include "bench/process_run.h"
#include "tests/support/process_probe.h"

namespace {

// One board for the per-call rows (block 7 of the loopback addresses).
constexpr const char* kBoardAddress = "127.0.7.20";
// The many boards: 127.0.16.0 onwards (block 16, the benchmark's alone).
constexpr const char* kFirstOfMany = "127.0.16.0";
constexpr int kManyBoards = 256;
constexpr int kBoardTcpPort = 6722;
constexpr int kBoardUdpPort = 6723;
constexpr int kChangeEveryMs = 100;  // one board changes a relay this often during the run
constexpr int kWaitMs = 20000;
constexpr double kMsPerDay = 86400000.0;
constexpr int kAskAgainMs = 50;
// relaysim's log line of a query on a board's first connection, relayd's.
constexpr const char* kRelaydQuery = " tcp#1 <- 00  relays ";

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Milliseconds since midnight UTC by the wall clock, as relaysim stamps its log.
double WallMsOfDay() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::fmod(std::chrono::duration<double, std::milli>(now).count(), kMsPerDay);
}

double Percentile(std::vector<double> samples, int percent) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() * static_cast<std::size_t>(percent) / 100];
}

// A stream socket with line reads bounded in time.
class LineSocket {
  public:
    LineSocket() = default;
    ~LineSocket() {
        if (fd_ >= 0) close(fd_);
    }
    LineSocket(const LineSocket&) = delete;
    LineSocket& operator=(const LineSocket&) = delete;

    bool ConnectUnix(const std::string& path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        return connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    bool ConnectTcp(const std::string& host, int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, host.c_str(), &address.sin_addr);
        return connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    bool Write(const std::string& bytes) {
        return write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // The next line without its line break; nothing when none came within waitMs.
    std::optional<std::string> ReadLine(int waitMs) {
        const Clock::time_point start = Clock::now();
        for (;;) {
            const std::size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            if (!ReadSome(waitMs - static_cast<int>(MsSince(start)))) return std::nullopt;
        }
    }
    // At least count bytes (all that came); nothing when they did not come within waitMs.
    std::optional<std::string> ReadBytes(std::size_t count, int waitMs) {
        const Clock::time_point start = Clock::now();
        while (buffer_.size() < count)
            if (!ReadSome(waitMs - static_cast<int>(MsSince(start)))) return std::nullopt;
        return std::exchange(buffer_, {});
    }

  private:
    bool ReadSome(int waitMs) {
        pollfd readable{fd_, POLLIN, 0};
        if (waitMs < 0 || poll(&readable, 1, waitMs) != 1) return false;
        char bytes[65536];
        const ssize_t size = read(fd_, bytes, sizeof bytes);
        if (size <= 0) return false;
        buffer_.append(bytes, static_cast<std::size_t>(size));
        return true;
    }

    int fd_ = -1;
    std::string buffer_;
};

// relaysim or relayd with its log in a file of the folder; stopped at the end.
class Program {
  public:
    Program(const std::vector<std::string>& args, const std::string& log)
        : log_(log), pid_(bench::Spawn(args, log)) {}
    ~Program() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t Pid() const { return pid_; }
    std::string Log() const { return bench::ReadAll(log_); }

  private:
    std::string log_;
    pid_t pid_;
};

// Starts relayd on the configuration text and connects a client; nothing when it fails.
std::unique_ptr<Program> StartRelayd(const std::string& bin, const std::string& folder,
                                     const std::string& boards, const std::string& socket) {
    std::ofstream(folder + "/relayd.conf") << "[relayd]\nsocket = " << socket << "\n" << boards;
    auto relayd = std::make_unique<Program>(
        std::vector<std::string>{bin + "/relayd", "--config", folder + "/relayd.conf"},
        folder + "/relayd.log");
    if (!bench::WaitForText(folder + "/relayd.log", "listening on")) return nullptr;
    return relayd;
}

// Boards online, by asking relayd.
int OnlineBoards(LineSocket& api) {
    api.Write("{\"cmd\":\"boards\"}\n");
    const std::optional<std::string> line = api.ReadLine(kWaitMs);
    if (!line) return 0;
    const nlohmann::json answer = nlohmann::json::parse(*line);
    int online = 0;
    for (const auto& board : answer["boards"]) online += board["online"].get<bool>() ? 1 : 0;
    return online;
}

bool WaitUntilOnline(LineSocket& api, int boards) {
    const Clock::time_point start = Clock::now();
    while (OnlineBoards(api) < boards) {
        if (MsSince(start) > kWaitMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kAskAgainMs));
    }
    return true;
}

// The per-call rows: relayctl through relayd and straight to the board, and a set through
// the API to its event against a raw round trip at the board.
bool OneBoardRows(const std::string& bin, const std::string& folder, int calls) {
    Program sim({bin + "/relaysim", "--address", kBoardAddress, "--no-cloud"},
                folder + "/relaysim.log");
    if (!bench::WaitForText(folder + "/relaysim.log", "listening")) return false;
    const std::string socket = folder + "/api.sock";
    const auto relayd = StartRelayd(
        bin, folder, std::string("[board bench]\nhost = ") + kBoardAddress + "\n", socket);
    LineSocket api;
    if (!relayd || !api.ConnectUnix(socket) || !WaitUntilOnline(api, 1)) return false;

    std::vector<double> throughMs, directMs;
    for (int i = 0; i < calls; ++i) {  // alternate, so both see the same machine
        throughMs.push_back(bench::TimedRun(
            {bin + "/relayctl", "--board", "bench", "--socket", socket, "on", "3"}));
        directMs.push_back(bench::TimedRun(
            {bin + "/relayctl", "--host", kBoardAddress, "--channels", "8", "on", "3"}));
    }

    LineSocket watcher;
    LineSocket raw;
    if (!watcher.ConnectUnix(socket) || !watcher.Write("{\"cmd\":\"watch\"}\n") ||
        !watcher.ReadLine(kWaitMs) || !raw.ConnectTcp(kBoardAddress, kBoardTcpPort))
        return false;
    std::vector<double> eventMs, roundTripMs;
    for (int i = 0; i < calls; ++i) {
        const bool on = i % 2 == 0;
        const std::string state = on ? "true" : "false";
        // relayd: channel 5, so the yardstick's channel 6 never reads as its event.
        Clock::time_point start = Clock::now();
        api.Write(std::string("{\"cmd\":\"set\",\"board\":\"bench\",\"channel\":5,\"on\":") +
                  state + "}\n");
        const std::string wanted = "\"channel\":5,\"on\":" + state;
        for (;;) {
            const std::optional<std::string> line = watcher.ReadLine(kWaitMs);
            if (!line) return false;
            if (line->find(wanted) != std::string::npos) break;
        }
        eventMs.push_back(MsSince(start));
        if (!api.ReadLine(kWaitMs)) return false;
        // The board alone: the command and a query, up to the report that shows it.
        start = Clock::now();
        raw.Write(std::string(on ? "16" : "26") + "00");
        const std::optional<std::string> report = raw.ReadBytes(8, kWaitMs);
        if (!report || (*report)[5] != (on ? '1' : '0')) return false;
        roundTripMs.push_back(MsSince(start));
    }
    int throughFailures = 0, directFailures = 0, unused = 0;
    const double through = bench::MedianOf(throughMs, throughFailures);
    const double direct = bench::MedianOf(directMs, directFailures);
    std::printf("relayd_cost: %d calls each, failures: through relayd %d, straight %d\n", calls,
                throughFailures, directFailures);
    bench::PrintRow("relayctl on 3: --board through relayd vs --host straight", through, direct,
                    "ms", "relayctl --host");
    bench::PrintRow("set -> state event at a watch client (median)",
                    bench::MedianOf(eventMs, unused), bench::MedianOf(roundTripMs, unused), "ms",
                    "raw command + query round trip at the board");
    bench::PrintRow("set -> state event at a watch client (p99)", Percentile(eventMs, 99),
                    Percentile(roundTripMs, 99), "ms", "raw round trip p99");
    return true;
}

// When relaysim sent each board's reports to relayd (each board's first connection; the
// yardstick connects later): the time of each "<- 00" line (whole ms of the day) and the
// relays it reported, by board address.
struct LoggedReport {
    double ms;
    std::string relays;
};
std::map<std::string, std::vector<LoggedReport>> ReportsByBoard(const std::string& log) {
    std::map<std::string, std::vector<LoggedReport>> reports;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // "11:43:26.257 127.0.16.255 tcp#1 <- 00  relays 0000000000000000"
        const std::size_t query = line.find(kRelaydQuery);
        if (query == std::string::npos || line.size() < 13) continue;
        const double ms = ((std::stoi(line.substr(0, 2)) * 60 + std::stoi(line.substr(3, 2))) * 60 +
                           std::stoi(line.substr(6, 2))) *
                              1000.0 +
                          std::stoi(line.substr(9, 3));
        const std::size_t addressEnd = line.find(' ', 13);
        reports[line.substr(13, addressEnd - 13)].push_back(
            {ms, line.substr(query + std::string_view(kRelaydQuery).size())});
    }
    return reports;
}

std::string ManyBoardAddress(int index) {
    in_addr first{};
    inet_pton(AF_INET, kFirstOfMany, &first);
    first.s_addr = htonl(ntohl(first.s_addr) + static_cast<std::uint32_t>(index));
    char text[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &first, text, sizeof text);
}

// A relay change made at the board behind relayd's back, and when its event came.
struct Change {
    int board;
    bool on;
    double sentMs;                  // wall ms of the day
    std::optional<double> eventMs;  // wall ms of the day
};

bool ManyBoardsRows(const std::string& bin, const std::string& folder, int seconds) {
    Program sim({bin + "/relaysim", "--address", kFirstOfMany, "--boards",
                 std::to_string(kManyBoards), "--no-cloud"},
                folder + "/many.log");
    if (!bench::WaitForText(folder + "/many.log",
                            ManyBoardAddress(kManyBoards - 1) + " board listening"))
        return false;
    std::string boards;
    for (int i = 0; i < kManyBoards; ++i)
        boards += "[board b" + std::to_string(i) + "]\nhost = " + ManyBoardAddress(i) + "\n";
    const std::string socket = folder + "/many.sock";
    const auto relayd = StartRelayd(bin, folder, boards, socket);
    LineSocket api;
    LineSocket watcher;
    if (!relayd || !api.ConnectUnix(socket) || !WaitUntilOnline(api, kManyBoards) ||
        !watcher.ConnectUnix(socket) || !watcher.Write("{\"cmd\":\"watch\"}\n") ||
        !watcher.ReadLine(kWaitMs))
        return false;
    Program poller({bin + "/minimal_poller", kFirstOfMany, std::to_string(kManyBoards),
                    std::to_string(seconds + 1)},
                   folder + "/poller.log");

    const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    std::vector<Change> changes;
    std::map<std::string, std::size_t> awaited;  // board name -> its change under way
    int offlineEvents = 0;
    const double relaydCpuBefore = testing_support::CpuSeconds(relayd->Pid());
    const double pollerCpuBefore = testing_support::CpuSeconds(poller.Pid());
    const Clock::time_point start = Clock::now();
    Clock::time_point nextChange = start;
    while (MsSince(start) < seconds * 1000.0) {
        if (Clock::now() >= nextChange) {
            const int board = static_cast<int>(changes.size()) % kManyBoards;
            const bool on = changes.size() / kManyBoards % 2 == 0;
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(kBoardUdpPort);
            inet_pton(AF_INET, ManyBoardAddress(board).c_str(), &address.sin_addr);
            changes.push_back({board, on, WallMsOfDay(), std::nullopt});
            awaited["b" + std::to_string(board)] = changes.size() - 1;
            sendto(udp, on ? "11" : "21", 2, 0, reinterpret_cast<sockaddr*>(&address),
                   sizeof address);
            nextChange += std::chrono::milliseconds(kChangeEveryMs);
        }
        const int wait = static_cast<int>(
            std::chrono::duration<double, std::milli>(nextChange - Clock::now()).count());
        const std::optional<std::string> line = watcher.ReadLine(std::max(0, wait));
        if (!line) continue;
        const double arrived = WallMsOfDay();
        const nlohmann::json event = nlohmann::json::parse(*line);
        if (event["event"] == "online" && !event["online"]) ++offlineEvents;
        if (event["event"] != "state" || event["channel"] != 1) continue;
        const auto change = awaited.find(event["board"]);
        if (change == awaited.end()) continue;
        Change& made = changes[change->second];
        if (event["on"] == made.on && !made.eventMs) made.eventMs = arrived;
    }
    const double relaydCpu = testing_support::CpuSeconds(relayd->Pid()) - relaydCpuBefore;
    const double pollerCpu = testing_support::CpuSeconds(poller.Pid()) - pollerCpuBefore;
    const double relaydKiB = static_cast<double>(testing_support::ResidentKiB(relayd->Pid()));
    const double pollerKiB = static_cast<double>(testing_support::ResidentKiB(poller.Pid()));
    const int online = OnlineBoards(api);
    close(udp);
    waitpid(poller.Pid(), nullptr, 0);

    // Report -> event: from the first report after the change that shows it.
    const auto reports = ReportsByBoard(sim.Log());
    std::vector<double> latencies;
    int missed = 0;
    for (const Change& change : changes) {
        const auto board = reports.find(ManyBoardAddress(change.board));
        std::optional<double> reportMs;
        if (board != reports.end()) {
            for (const LoggedReport& report : board->second) {
                if (report.ms + 1 < change.sentMs || report.relays[0] != (change.on ? '1' : '0'))
                    continue;
                reportMs = report.ms;
                break;
            }
        }
        if (!reportMs || !change.eventMs) {
            ++missed;
            continue;
        }
        latencies.push_back(*change.eventMs - *reportMs);
    }
    const std::string pollerLine = bench::ReadAll(folder + "/poller.log");
    // "minimal_poller: N reports, median M us, p99 P us"
    const auto pollerMs = [&](const std::string& label) {
        const std::size_t at = pollerLine.find(label + " ");
        return at == std::string::npos
                   ? 0
                   : std::atof(pollerLine.c_str() + at + label.size() + 1) / 1000.0;
    };
    std::printf(
        "relayd_cost: %d boards for %d s; %zu relay changes, %d without a matched event; "
        "offline events %d; %s",
        kManyBoards, seconds, changes.size(), missed, offlineEvents, pollerLine.c_str());
    const double percent = 100.0 / seconds;
    bench::PrintRow("256 boards at 1 s: CPU of one core", relaydCpu * percent, pollerCpu * percent,
                    "%", "minimal_poller, same boards");
    bench::PrintRow("256 boards at 1 s: resident memory", relaydKiB / 1024, pollerKiB / 1024, "MiB",
                    "minimal_poller");
    bench::PrintRow("256 boards at 1 s: boards online at the end", online, kManyBoards, "boards",
                    "boards configured");
    bench::PrintRow("256 boards at 1 s: report -> state event median", Percentile(latencies, 50),
                    pollerMs("median"), "ms", "minimal_poller query -> report median");
    bench::PrintRow("256 boards at 1 s: report -> state event p99", Percentile(latencies, 99),
                    pollerMs("p99"), "ms", "minimal_poller query -> report p99");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: relayd_cost BIN_DIR [SECONDS] [CALLS]\n");
        return 2;
    }
    const std::string bin = argv[1];
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const int calls = argc > 3 ? std::atoi(argv[3]) : 100;
    char folderTemplate[] = "/tmp/relayd_cost.XXXXXX";
    const std::string folder = mkdtemp(folderTemplate);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);  // no per-user Config.ini of this machine
    bench::PrintHeader();
    const bool ok = OneBoardRows(bin, folder, calls) && ManyBoardsRows(bin, folder, seconds);
    if (!ok)
        std::fprintf(stderr, "relayd_cost: a step failed; logs in %s\n", folder.c_str());
    else
        std::filesystem::remove_all(folder);
    return ok ? 0 : 1;
}
