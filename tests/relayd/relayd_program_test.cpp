// The relayd program: its command line, the check of a configuration file, the API socket,
// reloads on SIGHUP and a clean stop on SIGTERM.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "build_info.h"
#include "tests/relayd/api_test_client.h"

namespace {

using relayd_test::ApiTestClient;

// How long each wait for relayd may take before the test gives up: a run ending, the socket
// appearing, a log line or a notify message.
constexpr int kWaitMs = 15000;

// What one relayd run left behind; exitCode stays -1 unless the process exited normally, so a
// crash never passes as exit code 0.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs relayd to the end with args and collects its exit code and both output streams; a run still
// going after kWaitMs fails the test, but whatever was read is still returned.
Outcome RunRelayd(const QStringList& args) {
    QProcess process;
    process.start(RELAYD_PATH, args);
    EXPECT_TRUE(process.waitForFinished(kWaitMs));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

class RelaydProgram : public ::testing::Test {
  protected:
    // Writes text to relayd.conf in the test's own temporary folder, truncating earlier contents,
    // and returns the path; calling it again rewrites the same file, which the reload test relies
    // on before each SIGHUP.
    QString WriteConfig(const std::string& text) {
        const QString path = dir_.filePath("relayd.conf");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.data(), static_cast<qint64>(text.size()));
        return path;
    }
    // Puts the API socket into the temporary folder, so tests running in parallel never share one.
    std::string SocketLine() const {
        return "[relayd]\nsocket = " + dir_.filePath("api.sock").toStdString() + "\n";
    }

    QTemporaryDir dir_;
};

TEST_F(RelaydProgram, CheckNamesEveryFaultByFileAndLine) {
    const QString path = WriteConfig("[board a]\nhost = 127.0.14.1\nchannels = 5\n[board b]\n");
    const Outcome run = RunRelayd({"--check", "--config", path});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, path.toStdString() + ":3: channels takes 1, 2, 4, 8 or 16\n" +
                           path.toStdString() + ":4: board \"b\" needs host or cloud-server\n");
    EXPECT_EQ(run.out, "");

    const Outcome sound =
        RunRelayd({"--check", "--config", WriteConfig("[board a]\nhost = 127.0.14.1\n")});
    EXPECT_EQ(sound.exitCode, 0) << sound.err;
    EXPECT_EQ(sound.err, "");

    // An unreadable file also gives code 2; only a substring is compared because the message
    // starts with the full path.
    const Outcome missing = RunRelayd({"--check", "--config", dir_.filePath("none.conf")});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("none.conf: cannot read the file"), std::string::npos);
}

TEST_F(RelaydProgram, HelpAndVersionNeedNoConfiguration) {
    const Outcome version = RunRelayd({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("relayd ") + build_info::kVersion + "\n");
    const Outcome help = RunRelayd({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--config", "--check", "relayd.conf"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

TEST_F(RelaydProgram, ReloadsOnHangupAndRemovesItsSocketOnTerminate) {
    const QString config = WriteConfig(SocketLine() + "[board a]\nhost = 127.0.14.1\n");
    QProcess relayd;
    relayd.start(RELAYD_PATH, {"--config", config});
    const QString socket = dir_.filePath("api.sock");
    // The socket file appearing is taken as the sign that relayd listens; the client connects only
    // after that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(socket); }, kWaitMs));
    {
        ApiTestClient client(socket);
        ASSERT_TRUE(client.Connected());
        EXPECT_EQ(client.Ask(R"({"cmd":"boards"})"),
                  R"({"ok":true,"boards":[{"board":"a","online":false,"channels":8}]})");

        // relayd rereads the file only on SIGHUP; "reloaded" on stderr marks the point from which
        // the new boards are in force.
        WriteConfig(SocketLine() + "[board b]\nhost = 127.0.14.2\nchannels = 4\n");
        kill(static_cast<pid_t>(relayd.processId()), SIGHUP);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return relayd.readAllStandardError().contains("reloaded"); }, kWaitMs));
        EXPECT_EQ(client.Ask(R"({"cmd":"boards"})"),
                  R"({"ok":true,"boards":[{"board":"b","online":false,"channels":4}]})");

        // A faulty file is refused and the boards in use stay.
        WriteConfig(SocketLine() + "[board c]\nchannels = 3\n");
        kill(static_cast<pid_t>(relayd.processId()), SIGHUP);
        // readAllStandardError drains what it returns, so each poll's chunk is kept in log to find
        // both "reload refused" and the fault line later.
        QByteArray log;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                log += relayd.readAllStandardError();
                return log.contains("reload refused");
            },
            kWaitMs));
        EXPECT_TRUE(log.contains("relayd.conf:4: channels takes 1, 2, 4, 8 or 16")) << log.data();
        EXPECT_EQ(client.Ask(R"({"cmd":"boards"})"),
                  R"({"ok":true,"boards":[{"board":"b","online":false,"channels":4}]})");
    }
    // SIGTERM: relayd must exit normally with code 0 and remove its socket file; the client's
    // scope has already closed its connection.
    relayd.terminate();
    ASSERT_TRUE(relayd.waitForFinished(kWaitMs));
    EXPECT_EQ(relayd.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(relayd.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(socket));
}

TEST_F(RelaydProgram, WithoutASocketPathItSaysWhereToSetOne) {
    QProcess relayd;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With no socket key and no XDG_RUNTIME_DIR, relayd has nowhere to put its socket and must
    // exit 2 saying where to set one.
    environment.remove("XDG_RUNTIME_DIR");
    relayd.setProcessEnvironment(environment);
    relayd.start(RELAYD_PATH, {"--config", WriteConfig("[board a]\nhost = 127.0.14.1\n")});
    ASSERT_TRUE(relayd.waitForFinished(kWaitMs));
    EXPECT_EQ(relayd.exitCode(), 2);
    EXPECT_TRUE(relayd.readAllStandardError().contains("no socket path: set socket in [relayd]"));
}

// The socket systemd gives a Type=notify service (NOTIFY_SOCKET), played by the test.
class NotifySocket {
  public:
    // A datagram socket bound at path, listening where NOTIFY_SOCKET points; the zeroed address
    // keeps sun_path null-terminated even when the path is cut to fit.
    explicit NotifySocket(const std::string& path) : fd_(socket(AF_UNIX, SOCK_DGRAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~NotifySocket() { close(fd_); }
    bool Bound() const { return bound_; }
    // The next message; empty when none came in time.
    std::string Next() {
        pollfd readable{fd_, POLLIN, 0};
        // A timeout or error gives an empty string, which matches no expected message, so a
        // missing message fails the comparison instead of blocking.
        if (poll(&readable, 1, kWaitMs) != 1) return {};
        char message[512];
        // One recv takes one whole datagram; a datagram longer than 512 bytes would be cut.
        const ssize_t size = recv(fd_, message, sizeof message, 0);
        return size > 0 ? std::string(message, static_cast<std::size_t>(size)) : std::string();
    }

  private:
    int fd_;
    bool bound_ = false;
};

TEST_F(RelaydProgram, TellsSystemdItIsReadyOnceItListensAndPingsTheWatchdog) {
    const std::string notifyPath = dir_.filePath("notify").toStdString();
    NotifySocket notify(notifyPath);
    ASSERT_TRUE(notify.Bound());
    QProcess relayd;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("NOTIFY_SOCKET", QString::fromStdString(notifyPath));
    // 200000 microseconds is a 0.2 s watchdog, so several WATCHDOG=1 pings arrive well within
    // kWaitMs.
    environment.insert("WATCHDOG_USEC", "200000");
    relayd.setProcessEnvironment(environment);
    relayd.start(RELAYD_PATH,
                 {"--config", WriteConfig(SocketLine() + "[board a]\nhost = 127.0.14.1\n")});
    EXPECT_EQ(notify.Next(), "READY=1");
    EXPECT_TRUE(QFile::exists(dir_.filePath("api.sock"))) << "ready only once the socket listens";
    EXPECT_EQ(notify.Next(), "WATCHDOG=1");
    EXPECT_EQ(notify.Next(), "WATCHDOG=1") << "pings go on";
    kill(static_cast<pid_t>(relayd.processId()), SIGHUP);
    std::string message;
    // Pings can come at any moment, so they are skipped until the next state message: RELOADING=1
    // after SIGHUP, READY=1 once reloaded, STOPPING=1 after SIGTERM.
    while ((message = notify.Next()) == "WATCHDOG=1") {
    }
    EXPECT_EQ(message, "RELOADING=1");
    while ((message = notify.Next()) == "WATCHDOG=1") {
    }
    EXPECT_EQ(message, "READY=1");
    relayd.terminate();
    while ((message = notify.Next()) == "WATCHDOG=1") {
    }
    EXPECT_EQ(message, "STOPPING=1");
    EXPECT_TRUE(relayd.waitForFinished(kWaitMs));
}

}  // namespace
