// Closing the real relayprobe program while the network keeps it waiting: the process ends
// within 200 ms and stores the address. The program runs on an X server of the test's own
// (Xvfb) and gets real input (xdotool), as an operator would give it. Block 2 of
// tests/README.md, from 40 up.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <chrono>
#include <optional>
#include <vector>

#include "settings/user_store.h"
#include "tests/probe/name_server_stand_in.h"
#include "tests/support/fake_board.h"
#include "tests/support/test_sandbox.h"

namespace {

using namespace std::chrono_literals;
using probe_testing::NameServerStandIn;
using probe_testing::PrivateResolver;
using testing_support::LoopbackAddress;

constexpr int kBlock = 2;
constexpr int kWaitMs = 10000;
constexpr qint64 kCloseBoundMs = 200;

// Where the controls are clicked, in the window's client coordinates (their centres).
const QPoint kConnectButton(48 + 40, 256 + 12);
const QPoint kSendButton(144 + 40, 256 + 12);
const QPoint kExitButton(240 + 40, 256 + 12);
const QPoint kUdpOption(160 + 8, 16 + 8);
const QPoint kOperationList(96 + 64, 78 + 10);

// An X server of its own for one test: Xvfb chooses a free display and names it on stdout.
// It listens only on the abstract socket, which belongs to the test's network namespace:
// parallel tests each get a display of their own, and nothing outside the namespace sees it
// (a socket file in /tmp/.X11-unix would take another server's place there).
class XServer {
  public:
    XServer() {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten",
                                "tcp", "-nolisten", "unix"});
        if (process_.waitForStarted(kWaitMs) &&
            QTest::qWaitFor([&] { return process_.canReadLine(); }, kWaitMs))
            display_ = ":" + QString::fromLatin1(process_.readLine().trimmed());
    }
    ~XServer() {
        process_.kill();
        process_.waitForFinished(kWaitMs);
    }

    // ":N", empty when the server did not start.
    QString Display() const { return display_; }

  private:
    QProcess process_;
    QString display_;
};

// A loopback listener whose accept queue is full and never accepted: the kernel drops every
// further connection request, so a connect to it stays under way.
class FullListener {
  public:
    explicit FullListener(const std::string& address) {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(6722);
        inet_pton(AF_INET, address.c_str(), &target.sin_addr);
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ok_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0 &&
              ::listen(listener_, 0) == 0;
        // A backlog of 0 holds one connection; the rest only fill the queue for certain.
        for (int i = 0; ok_ && i < 3; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&target), sizeof target);
            fillers_.push_back(filler);
        }
    }
    ~FullListener() {
        for (const int filler : fillers_) ::close(filler);
        ::close(listener_);
    }

    bool Listening() const { return ok_; }

  private:
    int listener_ = -1;
    bool ok_ = false;
    std::vector<int> fillers_;
};

// Whether the process holds a TCP socket whose connection request is still unanswered.
bool HasUnansweredConnect(qint64 pid) {
    QStringList inodes;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = fd.symLinkTarget().section('/', -1);
        if (target.startsWith("socket:[")) inodes << target.mid(8).chopped(1);
    }
    QFile table(QStringLiteral("/proc/%1/net/tcp").arg(pid));
    if (!table.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        constexpr int kStateField = 3, kInodeField = 9;
        if (fields.size() > kInodeField && fields[kStateField] == "02" /* SYN_SENT */ &&
            inodes.contains(QString::fromLatin1(fields[kInodeField])))
            return true;
    }
    return false;
}

class ProbeProcessTest : public ::testing::Test {
  protected:
    // Starts relayprobe with the stored address; false when its window does not appear.
    bool StartProbe(const std::string& storedAddress) {
        if (!settings::UserStore::ProbeKey().WriteString("Remote Address", storedAddress))
            return false;
        if (display_.Display().isEmpty()) return false;
        QDir(sandbox_.Dir().c_str()).mkpath("runtime");
        QFile::setPermissions(QString::fromStdString((sandbox_.Dir() / "runtime").string()),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display_.Display());
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("XDG_RUNTIME_DIR",
                           QString::fromStdString((sandbox_.Dir() / "runtime").string()));
        // The sanitizer build's leak scan at exit is no part of the close being measured.
        const QString asan = environment.value("ASAN_OPTIONS");
        environment.insert("ASAN_OPTIONS", (asan.isEmpty() ? "" : asan + ":") + "detect_leaks=0");
        probe_.setProcessEnvironment(environment);
        probe_.setProcessChannelMode(QProcess::ForwardedChannels);
        probe_.start(RELAYPROBE_PATH, {});
        if (!probe_.waitForStarted(kWaitMs)) return false;
        window_ = Xdotool({"search", "--sync", "--onlyvisible", "--pid",
                           QString::number(probe_.processId())})
                      .section('\n', 0, 0);
        const QString geometry = Xdotool({"getwindowgeometry", "--shell", window_});
        for (const QString& line : geometry.split('\n')) {
            if (line.startsWith("X=")) origin_.setX(line.mid(2).toInt());
            if (line.startsWith("Y=")) origin_.setY(line.mid(2).toInt());
        }
        return !window_.isEmpty();
    }

    // Runs xdotool on the test's display and returns what it printed.
    QString Xdotool(const QStringList& arguments) {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display_.Display());
        tool.setProcessEnvironment(environment);
        tool.start("xdotool", arguments);
        tool.waitForFinished(kWaitMs);
        return QString::fromLatin1(tool.readAllStandardOutput()).trimmed();
    }

    void MoveTo(QPoint client) {
        const QPoint screen = origin_ + client;
        Xdotool({"mousemove", "--sync", QString::number(screen.x()), QString::number(screen.y())});
    }

    void ClickAt(QPoint client) {
        MoveTo(client);
        Xdotool({"click", "--delay", "0", "1"});
    }

    // Number of visible windows of the program (its drop-down list is one of its own).
    int VisibleWindows() {
        return Xdotool({"search", "--onlyvisible", "--pid", QString::number(probe_.processId())})
            .split('\n', Qt::SkipEmptyParts)
            .size();
    }

    // UDP mode with "CH1吸合" chosen, ready to send.
    void ChooseUdpChannelOne() {
        ClickAt(kUdpOption);
        ClickAt(kOperationList);
        ASSERT_TRUE(QTest::qWaitFor([&] { return VisibleWindows() > 1; }, kWaitMs));
        Xdotool({"key", "Home", "Down", "Return"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return VisibleWindows() == 1; }, kWaitMs));
    }

    // Clicks "退出系统": the process ends within the bound, having stored the address.
    void CloseAtOnce(const char* situation, const std::string& address) {
        MoveTo(kExitButton);
        QElapsedTimer closing;
        closing.start();
        Xdotool({"click", "--delay", "0", "1"});
        EXPECT_TRUE(probe_.waitForFinished(kWaitMs));
        const qint64 closeMs = closing.elapsed();
        std::printf("close with %s: %lld ms\n", situation, static_cast<long long>(closeMs));
        EXPECT_LE(closeMs, kCloseBoundMs);
        EXPECT_EQ(probe_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe_.exitCode(), 0);
        EXPECT_EQ(settings::UserStore::ProbeKey().ReadString("Remote Address"), address);
    }

    testing_support::TestSandbox sandbox_;
    XServer display_;
    QProcess probe_;
    QString window_;
    QPoint origin_;
};

TEST_F(ProbeProcessTest, ClosesAtOnceWithAConnectUnderWay) {
    const std::string address = LoopbackAddress(kBlock, 40);
    FullListener board(address);
    ASSERT_TRUE(board.Listening());
    ASSERT_TRUE(StartProbe(address));
    ClickAt(kConnectButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return HasUnansweredConnect(probe_.processId()); }, kWaitMs));
    CloseAtOnce("a connect under way", address);
}

TEST_F(ProbeProcessTest, ClosesAtOnceWithASilentBoard) {
    const std::string address = LoopbackAddress(kBlock, 41);
    testing_support::FakeBoard board(address);  // takes the connection and never answers
    ASSERT_TRUE(board.Listen()) << board.Error();
    ASSERT_TRUE(StartProbe(address));
    ClickAt(kConnectButton);
    ASSERT_TRUE(board.WaitForAccepted(1));
    ClickAt(kSendButton);  // the state query, never answered
    EXPECT_TRUE(board.WaitForReceived("00"));
    CloseAtOnce("a silent board", address);
}

// A name server that never answers: the lookup of a datagram's or a connection's address is
// still under way when the window closes.
TEST_F(ProbeProcessTest, ClosesAtOnceWithANameLookupUnderWay) {
    const std::string nameServerAddress = LoopbackAddress(kBlock, 42);
    PrivateResolver resolver(sandbox_.Dir(), nameServerAddress, 5);
    if (resolver.Unavailable()) GTEST_SKIP() << resolver.Error();
    ASSERT_TRUE(resolver.Active()) << resolver.Error();
    for (const bool udp : {true, false}) {
        SCOPED_TRACE(udp ? "datagram" : "connection");
        NameServerStandIn nameServer(nameServerAddress, 0ms, std::nullopt);
        ASSERT_TRUE(nameServer.Listening()) << nameServer.Error();
        const std::string name = udp ? "datagram.probe.test" : "connection.probe.test";
        ASSERT_TRUE(StartProbe(name));
        if (udp) {
            ChooseUdpChannelOne();
            ClickAt(kSendButton);
        } else {
            ClickAt(kConnectButton);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return nameServer.QueriesSeen() > 0; }, kWaitMs));
        CloseAtOnce(udp ? "a datagram's lookup under way" : "a connection's lookup under way",
                    name);
    }
}

}  // namespace
