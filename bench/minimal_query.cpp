// The yardstick for relayctl's per-call cost: the least a C++ program can do to read the
// board's state once. Connects, writes "00", reads one 8-character report, prints it with
// the C++ library (which every C++ program loads, relayctl too).
//   minimal_query IPV4_ADDRESS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    sockaddr_in board{};
    board.sin_family = AF_INET;
    board.sin_port = htons(6722);
    if (inet_pton(AF_INET, argv[1], &board.sin_addr) != 1) return 2;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&board), sizeof board) != 0) return 1;
    if (write(fd, "00", 2) != 2) return 1;
    std::string report;
    while (report.size() < 8) {
        char buffer[16];
        const ssize_t n = read(fd, buffer, 8 - report.size());
        if (n <= 0) return 1;
        report.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    std::cout << report << '\n';
    return 0;
}
