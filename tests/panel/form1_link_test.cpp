// The LAN link: connecting, polling, reports reaching the lamps, reconnecting, the link
// display, and a board that floods the window.
#include <QSignalSpy>
#include <algorithm>

#include "tests/panel/panel_fixture.h"

namespace panel_test {
namespace {

QColor TitleColor(const TForm1& form) {
    return form.lblTitle->palette().color(QPalette::WindowText);
}
// True when the title, as painted, has pixels of exactly this colour.
bool TitlePaintedIn(const TForm1& form, const QColor& color) {
    const QImage image = form.lblTitle->grab().toImage();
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
    form->Timer1->stop();
    // The attempt starts during start-up; the connection brings an immediate "00".
    EXPECT_TRUE(form->Connecting || form->tcpClient->state() == QAbstractSocket::ConnectedState);
    ASSERT_TRUE(board->WaitForReceived("00"));
    EXPECT_FALSE(form->Connecting);
    EXPECT_EQ(form->lblState->text(), QStringLiteral("已连接到 ") + address);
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
    form->Timer1->stop();
    EXPECT_TRUE(board->WaitForReceived("00"));
    EXPECT_EQ(form->ClientMode, 0);
}

TEST_F(PanelTest, UnreachableBoardShowsNotConnectedAndRetriesOnTheNextTick) {
    UseAddress(2);
    WriteConfig();
    CreateForm();  // nobody listens: the connect is refused
    form->Timer1->stop();
    EXPECT_EQ(form->lblState->text(), QStringLiteral("未连接"));
    EXPECT_EQ(TitleColor(*form), GrayText());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Connecting; }, kWaitMs));
    EXPECT_EQ(form->lblState->text(), QStringLiteral("未连接"));
    EXPECT_EQ(TitleColor(*form), GrayText());
    EXPECT_TRUE(TitlePaintedIn(*form, GrayText()));
    EXPECT_FALSE(TitlePaintedIn(*form, WindowText()));

    ASSERT_TRUE(board->Listen());
    form->Timer1Timer();
    ASSERT_TRUE(board->WaitForReceived("00"));
    EXPECT_EQ(form->lblState->text(), QStringLiteral("已连接到 ") + address);
    EXPECT_EQ(TitleColor(*form), WindowText());
    EXPECT_TRUE(TitlePaintedIn(*form, WindowText()));
}

TEST_F(PanelTest, TitleFollowsAChangeOfTheSystemColours) {
    UseAddress(53);
    WriteConfig();
    CreateForm();
    form->Timer1->stop();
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
    form->Timer1->stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Connecting; }, kWaitMs));
    QTcpSocket* socket = form->tcpClient;
    const auto failAtOnce =
        QObject::connect(socket, &QAbstractSocket::stateChanged, socket,
                         [socket](QAbstractSocket::SocketState state) {
                             if (state != QAbstractSocket::ConnectingState) return;
                             socket->abort();
                             emit socket->errorOccurred(QAbstractSocket::NetworkError);
                         });
    form->Timer1Timer();
    QObject::disconnect(failAtOnce);
    EXPECT_FALSE(form->Connecting);
    EXPECT_EQ(form->lblState->text(), QStringLiteral("未连接"));
    EXPECT_EQ(TitleColor(*form), GrayText());
}

TEST_F(PanelTest, BoardDroppingTheLinkKeepsTheDisplayUntilTheNextTickReconnects) {
    UseAddress(3);
    WriteConfig();
    CreateConnectedForm();
    board->Drop();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form->tcpClient->state() == QAbstractSocket::UnconnectedState; }, kWaitMs));
    EXPECT_EQ(form->lblState->text(), QStringLiteral("已连接到 ") + address);
    EXPECT_EQ(TitleColor(*form), WindowText());
    form->Timer1Timer();
    ASSERT_TRUE(board->WaitForAccepted(2));
    EXPECT_TRUE(board->WaitForReceived("00"));
}

TEST_F(PanelTest, AddressThatCannotStartShowsTheSettingsHintOnEveryTick) {
    UseAddress(4);
    WriteConfig();
    CreateForm();
    form->Timer1->stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Connecting; }, kWaitMs));
    // The settings dialog entered an empty address.
    form->PendingHost.clear();
    form->HostChanged = true;
    for (int tick = 0; tick < 2; ++tick) {
        form->Timer1Timer();
        EXPECT_EQ(form->lblState->text(), QStringLiteral("连接不正确,请重新设定"));
        EXPECT_EQ(TitleColor(*form), GrayText());
        EXPECT_FALSE(form->Connecting);
    }
    // A usable address is taken at the next attempt.
    ASSERT_TRUE(board->Listen());
    form->PendingHost = address;
    form->Timer1Timer();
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
            EXPECT_EQ(form->ChannelState[k - 1], on) << "channel " << k;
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
    for (int k = 0; k < 16; ++k) painted[k] = form->sbCH[k]->PaintCount();
    Report("10100000");
    QCoreApplication::processEvents();
    for (int k = 0; k < 16; ++k) EXPECT_EQ(form->sbCH[k]->PaintCount(), painted[k]) << k + 1;
    // A change repaints the channel that changed.
    Report("10110000");
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->sbCH[3]->PaintCount() > painted[3]; }, kWaitMs));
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
    QObject::connect(form->tcpClient, &QTcpSocket::readyRead, form.get(), [&] { ++reads; });
    QObject::connect(form->tcpClient, &QTcpSocket::readyRead, form.get(), [&] {
        // Runs after the window's own handler: whatever it left behind piles up here.
        largestWaiting = std::max(largestWaiting, form->tcpClient->bytesAvailable());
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
    EXPECT_LE(form->tcpClient->readBufferSize(), 1024 * 1024);
    EXPECT_GT(form->tcpClient->readBufferSize(), 0);
    // Still linked: a report after the flood, however long, reaches the lamps.
    board->Send(QByteArray(1024 * 1024, '1'));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(form->ChannelState.begin(), form->ChannelState.end(),
                               [](int on) { return on == 1; });
        },
        kWaitMs));
}

TEST_F(PanelTest, CloudModeNeverOpensTheLanLink) {
    UseAddress(8);
    WriteConfig("Client Mode=2\r\nDevice=1234567890123\r\n");
    ASSERT_TRUE(board->Listen());
    CreateForm();
    form->Timer1->stop();
    EXPECT_EQ(form->tcpClient->state(), QAbstractSocket::UnconnectedState);
    form->Timer1Timer();
    EXPECT_EQ(form->tcpClient->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(form->lblState->text(), QStringLiteral("未连接"));
    ASSERT_NE(form->WebController, nullptr);
}

TEST_F(PanelTest, ConnectionCompletingAfterTheSwitchToCloudIsClosed) {
    UseAddress(9);
    WriteConfig();
    ASSERT_TRUE(board->Listen());
    CreateForm();
    form->Timer1->stop();
    ASSERT_TRUE(form->Connecting);
    form->ClientMode = 2;  // the settings dialog switched to the cloud while it ran
    ASSERT_TRUE(board->WaitForAccepted(1));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form->tcpClient->state() == QAbstractSocket::UnconnectedState; }, kWaitMs));
    EXPECT_FALSE(form->Connecting);
    EXPECT_EQ(form->lblState->text(), QStringLiteral("未连接"));
    EXPECT_TRUE(board->received.isEmpty());
}

}  // namespace
}  // namespace panel_test
