// Closing the real relaypanel never waits on the network: SIGTERM closes its window the
// normal way (as the close button does), and the process has exited within 200 ms, its
// window position saved, while a cloud request hangs, while a LAN connect is pending and
// while the board's name is being looked up.
// Closing during the test cycle needs a real key press (Ctrl+T) and is checked by
// scripts/display-check under Xvfb. Loopback block 10 is this file's.
//   CLOSE_REPEATS sets how often each case runs (default 3).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTest>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "protocol/relay_protocol.h"
#include "settings/user_store.h"
#include "tests/e2e/panel_process.h"
#include "tests/probe/name_server_stand_in.h"
#include "tests/support/test_sandbox.h"

namespace {

constexpr int kBlock = 10;
constexpr qint64 kCloseBoundMs = 200;
constexpr int kStartWaitMs = 20000;  // generous: start-up under the sanitizers

int Repeats() {
    const QByteArray value = qgetenv("CLOSE_REPEATS");
    return value.isEmpty() ? 3 : value.toInt();
}

// A listening TCP socket on a loopback address that the test owns.
class Listener {
  public:
    // backlog 0 lets one connection wait for accept(); the kernel drops further SYNs.
    Listener(const std::string& address, int port, int backlog) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int reuse = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
        socklen_t size = sizeof local;
        listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&local), size) == 0 &&
                     ::listen(fd_, backlog) == 0 &&
                     ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size) == 0;
        port_ = ntohs(local.sin_port);
    }
    ~Listener() { ::close(fd_); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    bool Listening() const { return listening_; }
    int Port() const { return port_; }
    int Fd() const { return fd_; }

  private:
    int fd_ = -1;
    int port_ = 0;
    bool listening_ = false;
};

bool Readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1;
}

// Whether the process has its own handler for SIGTERM (read from /proc/<pid>/status).
bool CatchesSigterm(qint64 pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) == 0) {
            const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
            return (caught >> (SIGTERM - 1)) & 1;
        }
    }
    return false;
}

// Whether a TCP connect to address:port is under way (SYN sent, no answer yet), as
// /proc/net/tcp lists it: remote address as the 32-bit value in hexadecimal, state 02.
bool ConnectPending(const std::string& address, int port) {
    in_addr remote{};
    ::inet_pton(AF_INET, address.c_str(), &remote);
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "%08X:%04X 02", remote.s_addr, port);
    std::ifstream table("/proc/net/tcp");
    for (std::string line; std::getline(table, line);) {
        if (line.find(wanted) != std::string::npos) return true;
    }
    return false;
}

// Starts relaypanel with the settings lines, waits until it can be closed by a signal
// and until `busy` holds, then sends SIGTERM and measures until the process has gone.
// Returns the milliseconds, or -1 when it did not end within 10 s.
qint64 CloseWhile(const std::string& settingsLines, const std::function<bool()>& busy) {
    testing_support::TestSandbox sandbox;
    e2e::PanelProcess panel(sandbox.Dir(), settingsLines);
    EXPECT_TRUE(panel.Start());
    EXPECT_TRUE(QTest::qWaitFor([&] { return CatchesSigterm(panel.Pid()); }, kStartWaitMs));
    EXPECT_TRUE(QTest::qWaitFor(busy, kStartWaitMs)) << "the network wait never began";
    QElapsedTimer closing;
    closing.start();
    ::kill(static_cast<pid_t>(panel.Pid()), SIGTERM);
    if (!panel.WaitForExit(10000)) return -1;
    const qint64 closeMs = closing.elapsed();
    EXPECT_TRUE(panel.ExitedCleanly()) << "ended by the signal, not by the window closing";
    const settings::UserStore store(panel.UserStorePath());
    EXPECT_TRUE(store.ReadDword("x").has_value() && store.ReadDword("y").has_value())
        << "the window position was not saved";
    return closeMs;
}

// Runs a case Repeats() times and checks every close time against the bound.
void CheckCloses(const char* what, const std::function<qint64(int)>& closeOnce) {
    qint64 longest = 0;
    std::string times;
    for (int n = 1; n <= Repeats(); ++n) {
        const qint64 closeMs = closeOnce(n);
        EXPECT_GE(closeMs, 0) << "relaypanel did not end";
        EXPECT_LE(closeMs, kCloseBoundMs);
        longest = std::max(longest, closeMs);
        times += (times.empty() ? "" : " ") + std::to_string(closeMs);
    }
    std::printf("close %s: %s ms (longest %lld ms)\n", what, times.c_str(),
                static_cast<long long>(longest));
}

TEST(Close, WhileACloudRequestHangs) {
    CheckCloses("while a cloud request hangs", [](int n) {
        // The service accepts the connection and never answers.
        const std::string address = testing_support::LoopbackAddress(kBlock, n);
        const Listener service(address, 0, 16);
        EXPECT_TRUE(service.Listening());
        int connection = -1;
        const auto requestArrived = [&] {
            if (connection < 0 && Readable(service.Fd()))
                connection = ::accept4(service.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
            return connection >= 0 && Readable(connection);
        };
        const std::string settings =
            "Client Mode=2\r\nCloud Server=" + address + ":" + std::to_string(service.Port()) +
            "\r\nDevice=ZM470CLOSE0001\r\nPassword=1\r\nHost=" + address + "\r\n";
        const qint64 closeMs = CloseWhile(settings, requestArrived);
        if (connection >= 0) ::close(connection);
        return closeMs;
    });
}

TEST(Close, WhileALanConnectIsPending) {
    CheckCloses("while a LAN connect is pending", [](int n) {
        // The board's port has one connection waiting in a full accept queue: the
        // program's SYN is dropped and its connect stays pending.
        const std::string address = testing_support::LoopbackAddress(kBlock, 100 + n);
        const Listener board(address, relay::kBoardTcpPort, 0);
        EXPECT_TRUE(board.Listening());
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(relay::kBoardTcpPort);
        ::inet_pton(AF_INET, address.c_str(), &remote.sin_addr);
        EXPECT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&remote), sizeof remote), 0);
        const qint64 closeMs = CloseWhile("Host=" + address + "\r\nChannel Count=16\r\n", [&] {
            return ConnectPending(address, relay::kBoardTcpPort);
        });
        ::close(filler);
        return closeMs;
    });
}

TEST(Close, WhileTheBoardsNameIsLookedUp) {
    // The name server takes the query and never answers: the lookup would last seconds.
    testing_support::TestSandbox folder;
    const std::string nameServerAddress = testing_support::LoopbackAddress(kBlock, 200);
    probe_testing::PrivateResolver resolver(folder.Dir(), nameServerAddress, 5);
    if (resolver.Unavailable()) GTEST_SKIP() << resolver.Error();
    ASSERT_TRUE(resolver.Active()) << resolver.Error();
    probe_testing::NameServerStandIn nameServer(nameServerAddress, std::chrono::milliseconds(0),
                                                std::nullopt);
    ASSERT_TRUE(nameServer.Listening()) << nameServer.Error();
    CheckCloses("while the board's name is looked up", [&](int) {
        const int queriesBefore = nameServer.QueriesSeen();
        return CloseWhile("Host=relay-board.example\r\n",
                          [&] { return nameServer.QueriesSeen() > queriesBefore; });
    });
}

}  // namespace
