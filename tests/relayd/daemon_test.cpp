// relayd's daemon over its real API socket and board ports, with board links the test
// drives by hand: the state cache, the order of commands, confirmation, events, errors that
// keep the connection, clients that misbehave, reloads.
#include "relayd/daemon.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <memory>

#include "protocol/relay_protocol.h"
#include "tests/relayd/api_test_client.h"
#include "tests/relayd/daemon_fixture.h"
#include "tests/relayd/fake_connection.h"
#include "tests/support/test_sandbox.h"

namespace {

using relayd_test::ApiTestClient;
using relayd_test::FakeLinks;
using relayd_test::kApiWaitMs;
using relayd_test::RelaydDaemon;

// Passed with a per-test number n to LoopbackAddress, which gives each served-board test an
// address of its own.
constexpr int kBlock = 14;

// Both boards start offline. rack2 has 4 channels with channel 3 captioned Pump, and door has 2
// channels.
constexpr const char* kRack =
    "[board rack2]\nhost = 127.0.14.1\nchannels = 4\ncaption3 = Pump\n"
    "[board door]\nhost = 127.0.14.2\nchannels = 2\n";

// The boards answer lists boards sorted by name, door before rack2, although the config lists
// rack2 first. Going online does not fill in states; only a report does.
TEST_F(RelaydDaemon, ChannelsAreUnknownUntilAReportCoversThem) {
    ASSERT_TRUE(Start(kRack));
    EXPECT_TRUE(links_["rack2"].started);
    auto client = Client();
    EXPECT_EQ(client->Ask(R"({"cmd":"boards"})"),
              R"({"ok":true,"boards":[{"board":"door","online":false,"channels":2},)"
              R"({"board":"rack2","online":false,"channels":4}]})");
    EXPECT_EQ(
        client->Ask(R"({"cmd":"state","board":"rack2"})"),
        R"({"ok":true,"board":"rack2","online":false,"age_ms":null,"channels":[)"
        R"({"channel":1,"on":null,"caption":"CH1"},{"channel":2,"on":null,"caption":"CH2"},)"
        R"({"channel":3,"on":null,"caption":"Pump"},{"channel":4,"on":null,"caption":"CH4"}]})");

    links_["rack2"].SetOnline(true);
    links_["rack2"].Report("10??");  // a report that covers channels 1 and 2 only
    const std::string state = client->Ask(R"({"cmd":"state","board":"rack2"})");
    // Once a report has come in, age_ms is a number instead of null.
    EXPECT_NE(state.find(R"("online":true,"age_ms":)"), std::string::npos) << state;
    EXPECT_NE(state.find(R"({"channel":1,"on":true,"caption":"CH1"},{"channel":2,"on":false,)"
                         R"("caption":"CH2"},{"channel":3,"on":null,)"),
              std::string::npos)
        << state;
}

// In the expected writes, set 3 on gives "13" and a "00" query, and set all off gives "2X" and
// "00". The pulse "14:5" gets no query after it. "11K" is followed by "00", and the client's own
// "00" is a query, so nothing follows it: 8 writes in all.
TEST_F(RelaydDaemon, SwitchingCommandsGoToTheBoardInArrivalOrderEachButADelayFollowedByAQuery) {
    ASSERT_TRUE(Start(kRack));
    links_["rack2"].SetOnline(true);
    auto first = Client();
    auto second = Client();
    first->Write(R"({"cmd":"set","board":"rack2","channel":3,"on":true})"
                 "\n");
    // The first client reads its answer before the second one writes, which fixes the arrival
    // order the expected list relies on.
    EXPECT_EQ(first->ReadLine(), R"({"ok":true})");
    second->Write(R"({"cmd":"set","board":"rack2","channel":"all","on":false})"
                  "\n");
    EXPECT_EQ(second->ReadLine(), R"({"ok":true})");
    EXPECT_EQ(first->Ask(R"({"cmd":"pulse","board":"rack2","channel":4,"seconds":5})"),
              R"({"ok":true})");
    EXPECT_EQ(second->Ask(R"({"cmd":"send","board":"rack2","text":"11K"})"), R"({"ok":true})");
    EXPECT_EQ(second->Ask(R"({"cmd":"send","board":"rack2","text":"00"})"), R"({"ok":true})");
    const std::vector<std::string> expected{"13", "00", "2X", "00", "14:5", "11K", "00", "00"};
    // The writes to the board can come after the answers, so the test waits until all 8 have
    // arrived before comparing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return links_["rack2"].sent.size() >= expected.size(); },
                                kApiWaitMs));
    EXPECT_EQ(links_["rack2"].sent, expected);
}

// The pulse "11:3" and a following "12" written back to back would run together on the board. The
// daemon therefore holds the set until a gap has passed.
TEST_F(RelaydDaemon, ASetRightBehindAPulseIsWrittenOnlyAfterTheGap) {
    ASSERT_TRUE(Start(kRack));
    links_["rack2"].SetOnline(true);
    auto client = Client();
    // Both requests in one write: the daemon takes them in one pass.
    client->Write(R"({"cmd":"pulse","board":"rack2","channel":1,"seconds":3})"
                  "\n"
                  R"({"cmd":"set","board":"rack2","channel":2,"on":true})"
                  "\n");
    EXPECT_EQ(client->ReadLine(), R"({"ok":true})");
    EXPECT_EQ(client->ReadLine(), R"({"ok":true})");
    // Both answers have arrived while only the pulse has been written, so a queued command is
    // answered before it reaches the board.
    EXPECT_EQ(links_["rack2"].sent, std::vector<std::string>{"11:3"})
        << "the set waits: the board would read \"11:312\"";
    ASSERT_TRUE(QTest::qWaitFor([&] { return links_["rack2"].sent.size() >= 3; }, kApiWaitMs));
    // After the gap comes "12" and then its "00" query.
    EXPECT_EQ(links_["rack2"].sent, (std::vector<std::string>{"11:3", "12", "00"}));
}

struct RefusalCase {
    const char* name;
    const char* request;
    const char* error;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

// The refusal cases use the daemon fixture, so each one runs against a daemon that has started.
class RelaydDaemonRefusal : public RelaydDaemon,
                            public ::testing::WithParamInterface<RefusalCase> {};

// A refused request sends nothing to the board and leaves the connection usable: the set that
// follows on the same client must succeed.
TEST_P(RelaydDaemonRefusal, AnswersWithAnErrorAndKeepsTheConnection) {
    ASSERT_TRUE(Start(kRack));
    links_["rack2"].SetOnline(true);
    auto client = Client();
    const std::string answer = client->Ask(GetParam().request);
    // rfind with position 0 can only match at the start, so this checks that the answer begins
    // with the prefix.
    EXPECT_EQ(answer.rfind(R"({"ok":false,"error":")", 0), 0u) << answer;
    EXPECT_NE(answer.find(GetParam().error), std::string::npos) << answer;
    EXPECT_EQ(links_["rack2"].sent, std::vector<std::string>{}) << "nothing reaches the board";
    EXPECT_EQ(client->Ask(R"({"cmd":"set","board":"rack2","channel":1,"on":true})"),
              R"({"ok":true})");
}

// The errors travel inside a JSON string, so the quotes around board names arrive escaped, and
// \\\" in C++ stands for \" on the wire. door is never set online, so it is offline. "13\r" has an
// extra character that is not part of one command.
INSTANTIATE_TEST_SUITE_P(
    Refusals, RelaydDaemonRefusal,
    ::testing::Values(
        RefusalCase{"MalformedLine", "{cmd:boards", "not valid JSON"},
        RefusalCase{"UnknownCommand", R"({"cmd":"reboot"})", "unknown cmd"},
        RefusalCase{"UnknownBoard", R"({"cmd":"state","board":"rack9"})", "unknown board"},
        RefusalCase{"ChannelBeyondTheBoard",
                    R"({"cmd":"set","board":"rack2","channel":5,"on":true})",
                    "board \\\"rack2\\\" has 4 channels"},
        RefusalCase{"OfflineBoard", R"({"cmd":"set","board":"door","channel":1,"on":true})",
                    "board \\\"door\\\" is offline"},
        RefusalCase{"OfflineBoardSend", R"({"cmd":"send","board":"door","text":"00"})",
                    "is offline"},
        RefusalCase{"SendOutsideTheGrammar", R"({"cmd":"send","board":"rack2","text":"13\r"})",
                    "not one command"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(RelaydDaemon, ACommandTheLinkCannotWriteIsAnErrorNotADrop) {
    ASSERT_TRUE(Start(kRack));
    links_["rack2"].SetOnline(true);
    // With connected false the fake link cannot write, and the daemon must answer with an error
    // rather than drop the command.
    links_["rack2"].connected = false;
    auto client = Client();
    const std::string answer =
        client->Ask(R"({"cmd":"set","board":"rack2","channel":1,"on":true})");
    EXPECT_NE(answer.find("not sent"), std::string::npos) << answer;
}

// The first report makes every channel off and known. The confirmed set writes "12" and its "00"
// query, so the test waits for 2 writes. The state request is held behind the set until the set's
// answer is out.
TEST_F(RelaydDaemon, AConfirmedSetAnswersOnceAReportShowsIt) {
    ASSERT_TRUE(Start(kRack));
    links_["rack2"].SetOnline(true);
    links_["rack2"].Report("0000");
    auto client = Client();
    client->Write(R"({"cmd":"set","board":"rack2","channel":2,"on":true,"confirm":true})"
                  "\n");
    // The request after it waits, so that the answers stay in order.
    client->Write(R"({"cmd":"state","board":"rack2"})"
                  "\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return links_["rack2"].sent.size() == 2; }, 5000));
    links_["rack2"].Report("0000");  // an earlier poll's answer: not yet
    // A report that still shows channel 2 off does not confirm the set. The short 200 ms read
    // proves that no answer has gone out yet.
    EXPECT_EQ(client->ReadLine(200), "");
    links_["rack2"].Report("0100");
    EXPECT_EQ(client->ReadLine(), R"({"ok":true})");
    EXPECT_NE(client->ReadLine().find(R"({"channel":2,"on":true)"), std::string::npos);
}

// With a 50 ms timeout and no report arriving, the error lists every channel that does not match.
// The second confirmed set's writes bring the count to 4, two for each set, and going offline then
// fails it at once.
TEST_F(RelaydDaemon, AConfirmedSetFailsAtItsTimeOutOrWhenTheBoardGoesOffline) {
    ASSERT_TRUE(Start(kRack));
    links_["rack2"].SetOnline(true);
    links_["rack2"].Report("0000");
    auto client = Client();
    EXPECT_EQ(client->Ask(R"({"cmd":"set","board":"rack2","channel":"all","on":true,)"
                          R"("confirm":true,"timeout_ms":50})"),
              R"({"ok":false,"error":"not confirmed within 50 ms: channel 1 is off, channel 2 )"
              R"(is off, channel 3 is off, channel 4 is off"})");
    client->Write(R"({"cmd":"set","board":"rack2","channel":1,"on":true,"confirm":true})"
                  "\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return links_["rack2"].sent.size() == 4; }, 5000));
    links_["rack2"].SetOnline(false);
    EXPECT_EQ(client->ReadLine(), R"({"ok":false,"error":"board \"rack2\" went offline"})");
}

// The expected events are online, then one state event per channel on the first report, then none
// for the repeated report, then one for channel 2 alone. Going offline turns every channel null
// before the online-false event. Each event carries a time field.
TEST_F(RelaydDaemon, WatchersGetStateAndOnlineEvents) {
    ASSERT_TRUE(Start(kRack));
    auto watcher = Client();
    EXPECT_EQ(watcher->Ask(R"({"cmd":"watch"})"), R"({"ok":true})");
    links_["door"].SetOnline(true);
    links_["door"].Report("10");
    links_["door"].Report("10");  // unchanged: no event
    links_["door"].Report("11");
    links_["door"].SetOnline(false);
    const std::vector<std::string> expected = {
        R"({"event":"online","board":"door","online":true,)",
        R"({"event":"state","board":"door","channel":1,"on":true,)",
        R"({"event":"state","board":"door","channel":2,"on":false,)",
        R"({"event":"state","board":"door","channel":2,"on":true,)",
        R"({"event":"state","board":"door","channel":1,"on":null,)",
        R"({"event":"state","board":"door","channel":2,"on":null,)",
        R"({"event":"online","board":"door","online":false,)"};
    for (const std::string& start : expected) {
        const std::string line = watcher->ReadLine();
        EXPECT_EQ(line.rfind(start, 0), 0u) << line << "\nexpected " << start;
        EXPECT_NE(line.find(R"("time":"20)"), std::string::npos) << line;
    }
    // No event is left over after the seven expected.
    EXPECT_EQ(watcher->ReadLine(100), "");
}

// The flooder sends kMaxLineBytes + 1 blanks with no line break. It gets the error and is closed,
// while the other client is unaffected.
TEST_F(RelaydDaemon, ALineOverTheLimitClosesOnlyThatClient) {
    ASSERT_TRUE(Start(kRack));
    auto other = Client();
    auto flooder = Client();
    flooder->Write(std::string(relayd::kMaxLineBytes + 1, ' '));
    EXPECT_NE(flooder->ReadLine().find("longer than 65536 bytes"), std::string::npos);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return flooder->Socket().state() == QLocalSocket::UnconnectedState; }, 5000));
    EXPECT_EQ(other->Ask(R"({"cmd":"boards"})").rfind(R"({"ok":true)", 0), 0u);
    // A line of exactly the limit is read (and refused as JSON), the connection stays.
    auto full = Client();
    // Ask appends the '\n', so the line is exactly kMaxLineBytes bytes without its break. It is
    // read and refused as JSON, and the connection stays open.
    EXPECT_NE(full->Ask(std::string(relayd::kMaxLineBytes, 'x')).find("not valid JSON"),
              std::string::npos);
    EXPECT_EQ(full->Ask(R"({"cmd":"boards"})").rfind(R"({"ok":true)", 0), 0u);
}

// A client that connects, asks for events and never reads.
class SilentWatcher {
  public:
    // A raw socket, so no Qt event loop ever reads the replies. address is zero-filled and at most
    // size minus one bytes are copied, so sun_path always ends in a zero byte. connected_ is true
    // only when both the connect and the whole watch write succeed.
    explicit SilentWatcher(const std::string& path) : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        const std::string watch = "{\"cmd\":\"watch\"}\n";
        connected_ = connected_ &&
                     write(fd_, watch.data(), watch.size()) == static_cast<ssize_t>(watch.size());
    }
    // Closing the descriptor ends the connection when the object goes out of scope.
    ~SilentWatcher() { close(fd_); }
    bool Connected() const { return connected_; }

  private:
    int fd_;
    bool connected_ = false;
};

// 99 readers plus the silent watcher make 100 clients. The reports alternate "10" and "00", so
// channel 1 changes on every report.
TEST_F(RelaydDaemon, AHundredWatchersAndOneThatNeverReadsIsDroppedAlone) {
    constexpr int kReaders = 99;
    constexpr int kEvents = 16000;  // more than the queue of one client holds
    ASSERT_TRUE(Start(kRack));
    SilentWatcher silent(SocketPath());
    ASSERT_TRUE(silent.Connected());
    std::vector<std::unique_ptr<ApiTestClient>> readers;
    for (int i = 0; i < kReaders; ++i) {
        readers.push_back(Client());
        ASSERT_EQ(readers.back()->Ask(R"({"cmd":"watch"})"), R"({"ok":true})");
    }
    links_["door"].SetOnline(true);
    std::vector<int> events(kReaders, 0);
    const auto readAll = [&] {
        for (int i = 0; i < kReaders; ++i)
            events[i] += static_cast<int>(readers[i]->Socket().readAll().count('\n'));
    };
    for (int event = 0; event < kEvents; ++event) {
        links_["door"].Report(event % 2 == 0 ? "10" : "00");
        // Every 500 reports the test runs the event loop and drains the readers, so their queues
        // never fill. The silent watcher never drains.
        if (event % 500 == 0) {
            QCoreApplication::processEvents();
            readAll();
        }
    }
    // Each reader gets the online event, channel 2's first state and one event per report.
    const int expected = 2 + kEvents;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            readAll();
            return std::all_of(events.begin(), events.end(), [&](int n) { return n == expected; });
        },
        30000));
    // The silent watcher connects before any reader. The test expects it to be logged as client 1,
    // and expects client 2, the first reader, not to be dropped.
    EXPECT_TRUE(Logged("dropping API client 1:")) << (log_.empty() ? "" : log_.back());
    EXPECT_FALSE(Logged("dropping API client 2:"));
}

// The first reload changes only rack2's caption, removes door and adds pump. pump has no channels
// key, so it lists 8. The second reload changes rack2's poll-ms and adds door back.
TEST_F(RelaydDaemon, AReloadAddsRemovesAndRelinksBoardsAndKeepsTheUnchangedLinks) {
    ASSERT_TRUE(Start(kRack));
    links_["rack2"].SetOnline(true);
    Reload(
        "[board rack2]\nhost = 127.0.14.1\nchannels = 4\ncaption3 = Water\n"  // caption only
        "[board pump]\nhost = 127.0.14.3\n");  // door removed, pump added
    EXPECT_EQ(links_.made["rack2"], 1) << "a caption change keeps the link";
    EXPECT_EQ(links_.made["pump"], 1);
    auto client = Client();
    EXPECT_EQ(client->Ask(R"({"cmd":"boards"})"),
              R"({"ok":true,"boards":[{"board":"pump","online":false,"channels":8},)"
              R"({"board":"rack2","online":true,"channels":4}]})");
    EXPECT_NE(client->Ask(R"({"cmd":"state","board":"rack2"})").find("Water"), std::string::npos);
    Reload(
        "[board rack2]\nhost = 127.0.14.1\nchannels = 4\npoll-ms = 500\n"
        "[board pump]\nhost = 127.0.14.3\n[board door]\nhost = 127.0.14.2\n");
    EXPECT_EQ(links_.made["rack2"], 2) << "a new poll interval re-links";
    EXPECT_EQ(links_.made["pump"], 1);
    // A second link made: a new one (the old one's address may be reused, so it is counted).
    EXPECT_EQ(links_.made["door"], 2);
    EXPECT_TRUE(links_["rack2"].started);
    EXPECT_TRUE(Logged("board \"door\" removed"));
    EXPECT_TRUE(Logged("board \"rack2\" changed"));
}

// The socket file must have mode 0660. A second daemon, even one with an empty config, must refuse
// a socket that still has a listener and must leave the first daemon's socket working.
TEST_F(RelaydDaemon, TheSocketIsForItsUserAndGroupAndALiveOneIsNotTaken) {
    ASSERT_TRUE(Start(kRack));
    struct stat info {};
    ASSERT_EQ(stat(SocketPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0660u);

    relayd::Daemon second(links_.Factory(), [](const std::string&) {});
    std::string error;
    EXPECT_FALSE(second.Start({}, SocketPath(), &error));
    EXPECT_NE(error.find("another relayd already listens"), std::string::npos) << error;
    EXPECT_TRUE(Client()->Connected()) << "the first daemon keeps its socket";
}

TEST_F(RelaydDaemon, AStaleSocketFileIsReplaced) {
    // bind creates the socket file, and closing without listen leaves a file that nobody answers
    // on. Start must replace it instead of failing.
    const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    SocketPath().copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(stale);  // the file stays, nobody listens
    ASSERT_TRUE(Start(kRack));
    EXPECT_EQ(Client()->Ask(R"({"cmd":"boards"})").rfind(R"({"ok":true)", 0), 0u);
}

// A board served on a loopback address of the test's own.
class RelaydBoardPort : public RelaydDaemon {
  protected:
    // Starts a daemon whose only board, rack2, is served on the loopback address picked by n.
    bool StartServed(int n) {
        address_ = QString::fromStdString(testing_support::LoopbackAddress(kBlock, n));
        return Start("[board rack2]\nhost = 127.0.14.1\nchannels = 16\nserve = " +
                     address_.toStdString() + "\n");
    }
    QString address_;
};

// In "0021", the "00" query gets no reply while rack2's state is unknown, and the "21" after it is
// refused as offline. Once a report is in, "00" is answered with the 16 cached states and is not
// written to the link.
TEST_F(RelaydBoardPort, AnswersTheQueryFromTheCacheAndQueuesSwitchingCommands) {
    ASSERT_TRUE(StartServed(10));
    QTcpSocket panel;
    panel.connectToHost(address_, relay::kBoardTcpPort);
    ASSERT_TRUE(panel.waitForConnected(5000));
    // The query gets no answer while the state is unknown (the offline board refuses the
    // command after it, which shows that the query was read).
    panel.write("0021");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Logged("board \"rack2\" is offline"); }, 5000));
    EXPECT_EQ(panel.bytesAvailable(), 0);

    links_["rack2"].SetOnline(true);
    links_["rack2"].Report("1010000000000001");
    panel.write("00");
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.bytesAvailable() >= 16; }, 5000));
    EXPECT_EQ(panel.readAll().toStdString(), "1010000000000001");

    // Commands back to back, one cut across two writes, and bytes that start none.
    panel.write("xy131");
    panel.flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return links_["rack2"].sent.size() == 2; }, 5000));
    panel.write("G:5?2X");
    ASSERT_TRUE(QTest::qWaitFor([&] { return links_["rack2"].sent.size() == 5; }, 5000));
    EXPECT_EQ(links_["rack2"].sent, (std::vector<std::string>{"13", "00", "1G:5", "2X", "00"}));

    QUdpSocket udp;
    // A UDP datagram with a command and a query gives "21" and then "00", bringing the writes to
    // 7.
    udp.writeDatagram(QByteArray("2100"), QHostAddress(address_), relay::kBoardUdpPort);
    ASSERT_TRUE(QTest::qWaitFor([&] { return links_["rack2"].sent.size() == 7; }, 5000));
    EXPECT_EQ(links_["rack2"].sent[5], "21");
}

// The socket is non-blocking, so send never stalls the loop. Each "00" query draws a 16-byte reply
// that is never read. EAGAIN and EINPROGRESS mean only a full buffer or a connect still in
// progress; any other failure means the connection was closed. MSG_NOSIGNAL keeps a write to the
// closed socket from raising SIGPIPE.
TEST_F(RelaydBoardPort, AClientThatQueriesAndNeverReadsIsCutOff) {
    ASSERT_TRUE(StartServed(12));
    links_["rack2"].SetOnline(true);
    links_["rack2"].Report("1010000000000001");
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in board{};
    board.sin_family = AF_INET;
    board.sin_port = htons(relay::kBoardTcpPort);
    inet_pton(AF_INET, address_.toStdString().c_str(), &board.sin_addr);
    connect(fd, reinterpret_cast<sockaddr*>(&board), sizeof board);
    // Queries until the replies fill every buffer on the way; relayd then closes the
    // connection, and a write fails.
    const std::string queries(64 * 1024, '0');
    const bool cutOff = QTest::qWaitFor(
        [&] {
            const ssize_t written = send(fd, queries.data(), queries.size(), MSG_NOSIGNAL);
            return written < 0 && errno != EAGAIN && errno != EINPROGRESS;
        },
        30000);
    close(fd);
    EXPECT_TRUE(cutOff);
    // The board is still served.
    QTcpSocket panel;
    panel.connectToHost(address_, relay::kBoardTcpPort);
    ASSERT_TRUE(panel.waitForConnected(5000));
    panel.write("00");
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.bytesAvailable() >= 16; }, 5000));
}

// After the reload each board is served on the other's former address. Each reader must get its
// own board's report back, and the swap must not log "cannot listen".
TEST_F(RelaydBoardPort, BoardsThatSwapTheirAddressesOnAReloadAreBothServed) {
    const std::string first = testing_support::LoopbackAddress(kBlock, 13);
    const std::string second = testing_support::LoopbackAddress(kBlock, 14);
    const auto config = [](const std::string& a, const std::string& b) {
        return "[board a]\nhost = 127.0.14.1\nchannels = 16\nserve = " + a +
               "\n[board b]\nhost = 127.0.14.2\nchannels = 16\nserve = " + b + "\n";
    };
    ASSERT_TRUE(Start(config(first, second)));
    Reload(config(second, first));
    for (const auto& [board, address, report] : {std::tuple{"a", second, "1000000000000000"},
                                                 std::tuple{"b", first, "0100000000000000"}}) {
        links_[board].SetOnline(true);
        links_[board].Report(report);
        QTcpSocket panel;
        panel.connectToHost(QString::fromStdString(address), relay::kBoardTcpPort);
        ASSERT_TRUE(panel.waitForConnected(5000)) << board;
        panel.write("00");
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel.bytesAvailable() >= 16; }, 5000)) << board;
        EXPECT_EQ(panel.readAll().toStdString(), report);
    }
    EXPECT_FALSE(Logged("cannot listen"));
}

// Another server already holds the board TCP port on this address, so Start fails. The error names
// the board, the address and the protocol with its port.
TEST_F(RelaydBoardPort, AnAddressThatIsTakenStopsTheStart) {
    const QString address = QString::fromStdString(testing_support::LoopbackAddress(kBlock, 11));
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress(address), relay::kBoardTcpPort));
    const relayd::ParsedConfig parsed = relayd::ParseConfig(
        "[board rack2]\nhost = 127.0.14.1\nserve = " + address.toStdString() + "\n");
    relayd::Daemon daemon(links_.Factory(), [](const std::string&) {});
    std::string error;
    EXPECT_FALSE(daemon.Start(parsed.config, SocketPath(), &error));
    EXPECT_NE(
        error.find("board \"rack2\": cannot listen on " + address.toStdString() + " TCP 6722"),
        std::string::npos)
        << error;
}

}  // namespace
