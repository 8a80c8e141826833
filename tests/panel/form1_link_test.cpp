// The LAN link: connecting, polling, reports reaching the lamps, reconnecting, the link
// display, and a board that floods the window.
#include <QRegularExpression>
#include <QSignalSpy>
#include <algorithm>

#include "tests/panel/panel_fixture.h"
#include "tests/support/stalled_listener.h"

namespace panel_test {
namespace {

QColor TitleColor(const TForm1& form) {
    return TitleLabel(form)->palette().color(QPalette::WindowText);
}
// True when the title, as painted, has pixels of exactly this colour.
bool TitlePaintedIn(const TForm1& form, const QColor& color) {
    const QImage image = TitleLabel(form)->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (QColor(image.pixel(x, y)) == color) return true;
    return false;
}
QColor WindowText() {
    return QApplication::palette().color(QPalette::Active, QPalette::WindowText);
}
QColor GrayText() {
    return QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
}

TEST_F(PanelTest, ConnectsAtStartAndPollsOnEveryTick) {
    UseAddress(1);
    WriteConfig();
    ASSERT_TRUE(board->Listen());
    CreateForm();
    PollTimer(*form)->stop();
    // The attempt starts during start-up; the connection brings an immediate "00".
    EXPECT_TRUE(form->link().Connecting() ||
                LinkSocket(*form)->state() == QAbstractSocket::ConnectedState);
    ASSERT_TRUE(board->WaitForReceived("00"));
    EXPECT_FALSE(form->link().Connecting());
    EXPECT_EQ(StatusLine(*form)->text(), QStringLiteral("已连接到 ") + address);
    EXPECT_EQ(TitleColor(*form), WindowText());
    board->received.clear();
    form->Timer1Timer();
    form->Timer1Timer();
    EXPECT_TRUE(board->WaitForReceived("0000"));
    EXPECT_EQ(board->accepted, 1);
}

TEST_F(PanelTest, ClientModeOtherThanTwoRunsTheLanLink) {
    UseAddress(10);
    WriteConfig("Client Mode=0\r\n");
    ASSERT_TRUE(board->Listen());
    CreateForm();
    PollTimer(*form)->stop();
    EXPECT_TRUE(board->WaitForReceived("00"));
    EXPECT_EQ(form->clientMode(), static_cast<panel::LinkMode>(0));
}

TEST_F(PanelTest, UnreachableBoardShowsNotConnectedAndRetriesOnTheNextTick) {
    UseAddress(2);
    WriteConfig();
    CreateForm();  // nobody listens: the connect is refused
    PollTimer(*form)->stop();
    EXPECT_EQ(StatusLine(*form)->text(), QStringLiteral("未连接"));
    EXPECT_EQ(TitleColor(*form), GrayText());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->link().Connecting(); }, kWaitMs));
    EXPECT_EQ(StatusLine(*form)->text(), QStringLiteral("未连接"));
    EXPECT_EQ(TitleColor(*form), GrayText());
    EXPECT_TRUE(TitlePaintedIn(*form, GrayText()));
    EXPECT_FALSE(TitlePaintedIn(*form, WindowText()));

    ASSERT_TRUE(board->Listen());
    form->Timer1Timer();
    ASSERT_TRUE(board->WaitForReceived("00"));
    EXPECT_EQ(StatusLine(*form)->text(), QStringLiteral("已连接到 ") + address);
    EXPECT_EQ(TitleColor(*form), WindowText());
    EXPECT_TRUE(TitlePaintedIn(*form, WindowText()));
}

TEST_F(PanelTest, TitleFollowsAChangeOfTheSystemColours) {
    UseAddress(53);
    WriteConfig();
    CreateForm();
    PollTimer(*form)->stop();
    const QPalette original = QApplication::palette();
    QPalette changed = original;
    changed.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x12, 0x34, 0x56));
    QApplication::setPalette(changed);
    QCoreApplication::processEvents();
    const QColor title = TitleColor(*form);
    QApplication::setPalette(original);
    EXPECT_EQ(title, QColor(0x12, 0x34, 0x56));  // not linked: the new grey-text colour
}

TEST_F(PanelTest, ConnectFailingWithinTheCallShowsNotConnected) {
    // A network that cannot be reached makes the socket fail inside connectToHost itself;
    // that is a failed connect ("未连接"), not an address the link cannot start with.
    UseAddress(52);
    WriteConfig();
    CreateForm();
    PollTimer(*form)->stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->link().Connecting(); }, kWaitMs));
    QTcpSocket* socket = LinkSocket(*form);
    const auto failAtOnce =
        QObject::connect(socket, &QAbstractSocket::stateChanged, socket,
                         [socket](QAbstractSocket::SocketState state) {
                             if (state != QAbstractSocket::ConnectingState) return;
                             socket->abort();
                             emit socket->errorOccurred(QAbstractSocket::NetworkError);
                         });
    form->Timer1Timer();
    QObject::disconnect(failAtOnce);
    EXPECT_FALSE(form->link().Connecting());
    EXPECT_EQ(StatusLine(*form)->text(), QStringLiteral("未连接"));
    EXPECT_EQ(TitleColor(*form), GrayText());
}

TEST_F(PanelTest, BoardDroppingTheLinkKeepsTheDisplayUntilTheNextTickReconnects) {
    UseAddress(3);
    WriteConfig();
    CreateConnectedForm();
    board->Drop();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return LinkSocket(*form)->state() == QAbstractSocket::UnconnectedState; }, kWaitMs));
    EXPECT_EQ(StatusLine(*form)->text(), QStringLiteral("已连接到 ") + address);
    EXPECT_EQ(TitleColor(*form), WindowText());
    form->Timer1Timer();
    ASSERT_TRUE(board->WaitForAccepted(2));
    EXPECT_TRUE(board->WaitForReceived("00"));
}

struct ReportCase {
    const char* report;
    const char* energised;  // one character per channel
};

TEST_F(PanelTest, PlainAndHexReportsReachTheRightLamps) {
    UseAddress(5);
    WriteConfig("Channel Count=16\r\n");
    CreateConnectedForm();
    const ReportCase cases[] = {
        {"11000000", "1100000000000000"},         {"HX0280FF", "1000000011111111"},
        {"0000000000000001", "0000000000000001"}, {"HX01A5", "1010010100000000"},
        {"#?ERR\x7f?#", "0000000000000000"},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.report);
        Report(c.report);
        for (int k = 1; k <= 16; ++k) {
            const int on = c.energised[k - 1] == '1' ? 1 : 0;
            EXPECT_EQ(form->channelEnergised(k), on) << "channel " << k;
            EXPECT_TRUE(ShowsImage(*form, k, on)) << "channel " << k;
        }
    }
}

TEST_F(PanelTest, ReportRepeatingTheStateRepaintsNothing) {
    UseAddress(6);
    WriteConfig("Channel Count=16\r\n");
    CreateConnectedForm();
    ShowForm();
    Report("10100000");
    QCoreApplication::processEvents();
    std::array<int, 16> painted{};
    for (int k = 0; k < 16; ++k) painted[k] = Button(*form, k + 1)->PaintCount();
    Report("10100000");
    QCoreApplication::processEvents();
    for (int k = 0; k < 16; ++k) EXPECT_EQ(Button(*form, k + 1)->PaintCount(), painted[k]) << k + 1;
    // A change repaints the channel that changed.
    Report("10110000");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return Button(*form, 4)->PaintCount() > painted[3]; }, kWaitMs));
}

TEST_F(PanelTest, FloodOfGarbageKeepsTheWindowResponsiveAndBuffersNothing) {
    UseAddress(7);
    WriteConfig();
    CreateConnectedForm();
    // 8 MB of garbage, as fast as the board can write it.
    const QByteArray chunk(256 * 1024, '\xA7');
    constexpr int kChunks = 32;
    qint64 largestWaiting = 0;
    int reads = 0;
    QObject::connect(LinkSocket(*form), &QTcpSocket::readyRead, form.get(), [&] { ++reads; });
    QObject::connect(LinkSocket(*form), &QTcpSocket::readyRead, form.get(), [&] {
        // Runs after the window's own handler: whatever it left behind piles up here.
        largestWaiting = std::max(largestWaiting, LinkSocket(*form)->bytesAvailable());
    });
    int ticks = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++ticks; });
    heartbeat.start(1);
    for (int i = 0; i < kChunks; ++i) board->Send(chunk);
    // The window's thread keeps serving timers while the board floods it.
    const int ticksBefore = ticks;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= ticksBefore + 5; }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return board->peer->bytesToWrite() == 0; }, 4 * kWaitMs));
    EXPECT_GT(reads, 1);
    EXPECT_EQ(largestWaiting, 0);
    EXPECT_LE(LinkSocket(*form)->readBufferSize(), 1024 * 1024);
    EXPECT_GT(LinkSocket(*form)->readBufferSize(), 0);
    // Still linked: a report after the flood, however long, reaches the lamps.
    board->Send(QByteArray(1024 * 1024, '1'));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (int k = 1; k <= relay::kMaxChannels; ++k)
                if (!form->channelEnergised(k)) return false;
            return true;
        },
        kWaitMs));
}

TEST_F(PanelTest, CloudModeNeverOpensTheLanLink) {
    UseAddress(8);
    WriteConfig("Client Mode=2\r\nDevice=1234567890123\r\n");
    ASSERT_TRUE(board->Listen());
    CreateForm();
    PollTimer(*form)->stop();
    EXPECT_EQ(LinkSocket(*form)->state(), QAbstractSocket::UnconnectedState);
    form->Timer1Timer();
    EXPECT_EQ(LinkSocket(*form)->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(StatusLine(*form)->text(), QStringLiteral("未连接"));
}

}  // namespace
}  // namespace panel_test

namespace panel_test {
namespace {

// A board whose connection requests are dropped (a firewall) must not hold the link for
// the minute the system would wait: the attempt ends as a failed connect, and the next
// tick tries again.
TEST_F(PanelTest, AConnectAttemptWithoutAnAnswerEndsAsAFailedConnect) {
    UseAddress(60);
    testing_support::StalledListener stalled(address.toStdString());
    ASSERT_TRUE(stalled.Ok());
    WriteConfig();
    QElapsedTimer elapsed;
    elapsed.start();
    CreateForm();
    PollTimer(*form)->stop();
    ASSERT_TRUE(form->link().Connecting());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->link().Connecting(); },
                                panel::kConnectTimeoutMs + kWaitMs));
    EXPECT_GE(elapsed.elapsed(), panel::kConnectTimeoutMs - 100) << "ended by the bound";
    EXPECT_EQ(StatusLine(*form)->text(), QStringLiteral("未连接"));
    EXPECT_EQ(LinkSocket(*form)->state(), QAbstractSocket::UnconnectedState);
    form->Timer1Timer();
    EXPECT_TRUE(form->link().Connecting()) << "the next tick tries again";
}

// Hand-edited counts anywhere in the 32-bit range: the window lays out and runs the test
// cycle without overflow (the sanitizer build aborts on one).
TEST_F(PanelTest, ExtremeChannelCountsRunTheTestCycle) {
    const struct {
        const char* stored;
        QByteArray sent;  // three steps of the cycle
    } cases[] = {{"-2147483648", "111111"},
                 {"-1", "111111"},
                 {"2147483647", "112112"},
                 {"0x7FFFFFFF", "112112"}};
    int n = 61;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        UseAddress(n++);
        ASSERT_TRUE(Store().WriteDword("Enable Test", 1));
        WriteConfig(std::string("Channel Count=") + c.stored + "\r\n");
        CreateConnectedForm();
        ShowForm();
        EXPECT_EQ(form->width(), 447 - 16) << "the one-channel layout";
        QTest::keyClick(form.get(), Qt::Key_T, Qt::ControlModifier);
        ASSERT_TRUE(TestTimer(*form)->isActive());
        TestTimer(*form)->setInterval(3600 * 1000);
        for (int step = 0; step < 3; ++step) form->Timer2Timer();
        EXPECT_TRUE(board->WaitForReceived(c.sent)) << board->received.toStdString();
        form.reset();
    }
}

}  // namespace
}  // namespace panel_test

namespace panel_test {
namespace {

// The status line's tooltip tells how the link is doing: address, since when it is up, the
// age of the last report, the last round trip and the reconnects.
TEST_F(PanelTest, StatusTooltipTellsTheLinksHealth) {
    UseAddress(71);
    WriteConfig();
    CreateConnectedForm();
    const auto tip = [&] { return StatusLine(*form)->toolTip(); };
    EXPECT_TRUE(tip().contains(address)) << tip().toStdString();
    EXPECT_TRUE(tip().contains(QStringLiteral("重连次数: 0"))) << tip().toStdString();
    EXPECT_TRUE(tip().contains(QStringLiteral("往返时间: —"))) << "no answer yet";
    Report("00000000");
    EXPECT_TRUE(tip().contains(QRegularExpression(QStringLiteral("往返时间: \\d+ ms"))))
        << tip().toStdString();
    EXPECT_TRUE(tip().contains(QRegularExpression(QStringLiteral("最后状态: 0\\.\\d s"))))
        << tip().toStdString();
    EXPECT_TRUE(tip().contains(QRegularExpression(QStringLiteral("连接时间: \\d{4}-"))));

    board->Drop();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return LinkSocket(*form)->state() == QAbstractSocket::UnconnectedState; }, kWaitMs));
    EXPECT_TRUE(tip().contains(QStringLiteral("连接时间: —"))) << tip().toStdString();
    form->Timer1Timer();
    ASSERT_TRUE(board->WaitForAccepted(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->link().Connecting(); }, kWaitMs));
    EXPECT_TRUE(tip().contains(QStringLiteral("重连次数: 1"))) << tip().toStdString();
}

TEST_F(PanelTest, StatusTooltipInCloudModeTellsTheLastResult) {
    UseAddress(72);
    WriteConfig("Client Mode=2\r\nCloud Server=127.0.1.72:9\r\n");
    CreateForm();
    PollTimer(*form)->stop();
    form->OnWebResult(cloud::StateUpdate{cloud::StateResult::kSynchronised, "0000"});
    form->OnWebResult(cloud::StateUpdate{cloud::StateResult::kModuleOffline, {}});
    const QString tip = StatusLine(*form)->toolTip();
    EXPECT_TRUE(tip.contains(QStringLiteral("127.0.1.72:9"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("最后结果: 模块不在线"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QRegularExpression(QStringLiteral("最后同步: \\d+\\.\\d s"))));
}

}  // namespace
}  // namespace panel_test
