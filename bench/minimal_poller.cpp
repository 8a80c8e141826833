// The yardstick of relayd polling many boards: a plain C++ program with one TCP connection
// per board that sends "00" to every board each interval and reads the reports, nothing else.
// It prints how many reports came and the median and 99th percentile of query -> whole report.
//   minimal_poller FIRST_IPV4 COUNT SECONDS [POLL_MS]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kBoardPort = 6722;
constexpr std::size_t kReportBytes = 8;  // relaysim's plain8 report
constexpr int kDefaultPollMs = 1000;

using Clock = std::chrono::steady_clock;

// One board's connection and its current round: when "00" left, how many reply bytes have come
// since, and whether that round's time is still to be taken.
struct Board {
    int fd = -1;
    Clock::time_point sent;
    std::size_t got = 0;  // bytes of the report under way
    bool waiting = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: minimal_poller FIRST_IPV4 COUNT SECONDS [POLL_MS]\n");
        return 2;
    }
    in_addr first{};
    if (inet_pton(AF_INET, argv[1], &first) != 1) return 2;
    const int count = std::atoi(argv[2]);
    const auto runFor = std::chrono::seconds(std::atoi(argv[3]));
    const auto pollEvery =
        std::chrono::milliseconds(argc > 4 ? std::atoi(argv[4]) : kDefaultPollMs);

    // boards[i] and fds[i] describe the same socket, and the read loop relies on that pairing.
    std::vector<Board> boards(static_cast<std::size_t>(count));
    std::vector<pollfd> fds;
    for (int i = 0; i < count; ++i) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(kBoardPort);
        address.sin_addr.s_addr = htonl(ntohl(first.s_addr) + static_cast<std::uint32_t>(i));
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            std::fprintf(stderr, "minimal_poller: board %d does not answer\n", i);
            return 1;
        }
        boards[static_cast<std::size_t>(i)].fd = fd;
        fds.push_back({fd, POLLIN, 0});
    }

    std::vector<double> roundTripsUs;
    const Clock::time_point end = Clock::now() + runFor;
    Clock::time_point nextPoll = Clock::now();
    while (Clock::now() < end) {
        if (Clock::now() >= nextPoll) {
            for (Board& board : boards) {
                board.sent = Clock::now();
                // Every board is queried in one burst, each with its own time stamp; a failed
                // write leaves the board not waiting, so that round is not timed.
                board.waiting = write(board.fd, "00", 2) == 2;
                board.got = 0;
            }
            // Advancing from the previous due time rather than from now keeps the schedule fixed;
            // if the loop runs late, the missed polls fire back to back.
            nextPoll += pollEvery;
        }
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(nextPoll - Clock::now());
        // Sleeps at most until the next poll, with a due time already past clamped to 0; a
        // time-out or an error goes back to the poll check.
        if (poll(fds.data(), fds.size(), static_cast<int>(std::max<long>(0, wait.count()))) <= 0)
            continue;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if ((fds[i].revents & POLLIN) == 0) continue;
            char bytes[64];
            const ssize_t size = read(fds[i].fd, bytes, sizeof bytes);
            // A closed connection or a read error ends the run with 1 and prints no figures.
            if (size <= 0) return 1;
            Board& board = boards[i];
            board.got += static_cast<std::size_t>(size);
            // A report split across reads is timed at the read that completes it, for example 3
            // bytes and then 5; bytes past the eighth are counted but not timed.
            if (board.waiting && board.got >= kReportBytes) {
                board.waiting = false;
                roundTripsUs.push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - board.sent).count());
            }
        }
    }
    std::sort(roundTripsUs.begin(), roundTripsUs.end());
    const auto percentile = [&](std::size_t percent) {
        // The index is size x percent / 100: with 200 samples, p50 is element 100 and p99 is
        // element 198; with no samples, both give 0.
        return roundTripsUs.empty() ? 0 : roundTripsUs[roundTripsUs.size() * percent / 100];
    };
    std::printf("minimal_poller: %zu reports, median %.1f us, p99 %.1f us\n", roundTripsUs.size(),
                percentile(50), percentile(99));
    return 0;
}
