// The yardstick for relayctl's per-call cost: the least a C++ program can do to read the
// board's state once. Connects, writes "00", reads one 8-character report, prints it.
//   minimal_query IPV4_ADDRESS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    sockaddr_in board{};
    board.sin_family = AF_INET;
    board.sin_port = htons(6722);
    if (inet_pton(AF_INET, argv[1], &board.sin_addr) != 1) return 2;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&board), sizeof board) != 0) return 1;
    if (write(fd, "00", 2) != 2) return 1;
    char report[9] = {};
    int got = 0;
    while (got < 8) {
        const ssize_t n = read(fd, report + got, static_cast<size_t>(8 - got));
        if (n <= 0) return 1;
        got += static_cast<int>(n);
    }
    close(fd);
    std::puts(report);
    return 0;
}
