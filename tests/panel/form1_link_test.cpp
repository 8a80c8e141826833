// The LAN link: connecting, polling, reports reaching the lamps, reconnecting, the link
// display, and a board that floods the window.
#include <QRegularExpression>
#include <QSignalSpy>
#include <algorithm>

#include "tests/panel/panel_fixture.h"
#include "tests/support/design_layout.h"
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

// The lamps as a picture: one character per channel, '1' lit (energised), '0' dark
// (released), '?' the unknown look.
std::string LampPicture(const TForm1& form) {
    std::string picture;
    for (int k = 1; k <= relay::kMaxChannels; ++k) {
        const char shown = ShowsImage(form, k, static_cast<int>(LampLook::kLit))       ? '1'
                           : ShowsImage(form, k, static_cast<int>(LampLook::kDark))    ? '0'
                           : ShowsImage(form, k, static_cast<int>(LampLook::kUnknown)) ? '?'
                                                                                       : 'x';
        const boardlink::RelayState state = form.channelState(k);
        const char known = state == boardlink::RelayState::kUnknown     ? '?'
                           : state == boardlink::RelayState::kEnergised ? '1'
                                                                        : '0';
        picture += shown == known ? shown : 'x';
    }
    return picture;
}

struct ReportCase {
    const char* report;
    const char* picture;
};

TEST_F(PanelTest, PlainAndHexReportsReachTheRightLamps) {
    UseAddress(5);
    WriteConfig("Channel Count=16\r\n");
    CreateConnectedForm();
    EXPECT_EQ(LampPicture(*form), std::string(16, '?')) << "no report yet";
    const ReportCase cases[] = {
        {"11000000", "11000000????????"},
        {"HX0280FF", "1000000011111111"},
        {"0000000000000001", "0000000000000001"},
        {"HX01A5", "10100101????????"},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.report);
        Report(c.report);
        EXPECT_EQ(LampPicture(*form), c.picture);
    }
}

// Bytes that are no report change no lamp: the board is not in the state they would spell.
TEST_F(PanelTest, GarbageFromTheBoardChangesNoLamp) {
    UseAddress(11);
    WriteConfig("Channel Count=16\r\n");
    CreateConnectedForm();
    Report("1111000000000001");
    int reads = 0;
    QObject::connect(LinkSocket(*form), &QTcpSocket::readyRead, form.get(), [&] { ++reads; });
    board->Send("#?ERR\x7f?#");
    ASSERT_TRUE(QTest::qWaitFor([&] { return reads > 0; }, kWaitMs));
    EXPECT_EQ(LampPicture(*form), "1111000000000001");
}

// The board's report cut in two, the halves up to 600 ms apart: the lamps show the whole
// report, never the second half as if it were the first.
struct SplitCase {
    const char* name;
    int addressByte;  // last byte of the test's address
    int channelCount;
    QByteArray firstHalf;
    QByteArray secondHalf;
    int gapMs;
    const char* picture;
};

class SplitReportTest : public PanelTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SplitReportTest, LampsShowTheWholeReportOnly) {
    const SplitCase& c = GetParam();
    UseAddress(c.addressByte);
    WriteConfig("Channel Count=" + std::to_string(c.channelCount) + "\r\n");
    CreateConnectedForm();
    std::string pictures;  // every picture the lamps showed, one per line
    QObject::connect(form->findChild<boardlink::TcpBoardLink*>(),
                     &boardlink::BoardLink::statesChanged, form.get(),
                     [&] { pictures += LampPicture(*form).substr(0, c.channelCount) + "\n"; });
    for (int round = 0; round < 2; ++round) {
        board->Send(c.firstHalf);
        QTest::qWait(c.gapMs);  // the board's own gap between the halves
        board->Send(c.secondHalf);
        const std::string whole = std::string(c.picture).substr(0, c.channelCount);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return LampPicture(*form).substr(0, c.channelCount) == whole; }, kWaitMs))
            << pictures;
    }
    // No picture on the way had a known lamp that differs from the whole report.
    std::size_t start = 0;
    while (start < pictures.size()) {
        const std::size_t end = pictures.find('\n', start);
        const std::string shown = pictures.substr(start, end - start);
        for (std::size_t n = 0; n < shown.size(); ++n) {
            if (shown[n] == '?') continue;
            EXPECT_EQ(shown[n], c.picture[n]) << "channel " << n + 1 << " in " << shown;
        }
        start = end + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Halves, SplitReportTest,
    ::testing::Values(
        SplitCase{"LongPlainSoon", 90, 16, "10100000", "00000001", 60, "1010000000000001"},
        SplitCase{"LongPlainLate", 91, 16, "10100000", "00000001", 600, "1010000000000001"},
        SplitCase{"Hex", 93, 16, "HX02", "A001", 600, "1010000000000001"},
        SplitCase{"ShortPlain", 94, 8, "1010", "0001", 600, "10100001????????"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PanelTest, ReportRepeatingTheStateRepaintsNothing) {
    UseAddress(6);
    WriteConfig("Channel Count=16\r\n");
    CreateConnectedForm();
    ShowForm();
    Report("1010000000000000");
    QCoreApplication::processEvents();
    std::array<int, 16> painted{};
    for (int k = 0; k < 16; ++k) painted[k] = Button(*form, k + 1)->PaintCount();
    Report("1010000000000000");
    QCoreApplication::processEvents();
    for (int k = 0; k < 16; ++k) EXPECT_EQ(Button(*form, k + 1)->PaintCount(), painted[k]) << k + 1;
    // A change repaints the channel that changed.
    Report("1011000000000000");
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
    // The user waits five seconds for a board that never answers. Measured here, not taken
    // from the link's own constant: a longer bound there must fail this test.
    constexpr qint64 kBoundMs = 5000;
    constexpr qint64 kLatestEndMs = 8000;  // the bound and room for a loaded machine
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->link().Connecting(); }, kLatestEndMs));
    EXPECT_LT(elapsed.elapsed(), kLatestEndMs) << "ended by the bound";
    EXPECT_GE(elapsed.elapsed(), kBoundMs - 100) << "ended by the bound, not before";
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
        EXPECT_EQ(form->width(), DesignLayoutFor(1).Width()) << "the one-channel layout";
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

namespace panel_test {
namespace {

// A board that takes the connection and never answers: the window does not guess. Every
// lamp shows the unknown look and says so, a toggle sends nothing, and after three poll
// intervals without a report the status line says the board does not answer. A report
// brings the truth back.
TEST_F(PanelTest, SilentBoardShowsUnknownNotReleased) {
    UseAddress(95);
    WriteConfig("Channel Count=4\r\n", "[Channels]\r\nCH1=Pump\r\n");
    CreateConnectedForm();
    ShowForm();
    EXPECT_EQ(StatusLine(*form)->text(), QStringLiteral("已连接到 ") + address);
    EXPECT_EQ(LampPicture(*form), std::string(16, '?'));
    EXPECT_EQ(Button(*form, 1)->accessibleDescription(), QStringLiteral("状态未知"));
    EXPECT_EQ(Button(*form, 1)->toolTip(), QStringLiteral("Pump: 状态未知"));
    QTest::mouseClick(Button(*form, 1), Qt::LeftButton);
    ExpectSentThenPoll("");

    PollTimer(*form)->start();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return StatusLine(*form)->text() == QStringLiteral("板卡无应答"); },
                        boardlink::kSilentPolls * 1000 + kWaitMs));
    EXPECT_EQ(TitleColor(*form), GrayText());
    EXPECT_EQ(board->accepted, 1) << "a silent board keeps its connection";

    Report("10000000");
    EXPECT_EQ(StatusLine(*form)->text(), QStringLiteral("已连接到 ") + address);
    EXPECT_EQ(LampPicture(*form).substr(0, 8), "10000000");
    EXPECT_EQ(Button(*form, 1)->accessibleDescription(), QStringLiteral("吸合"));
}

// A board that answered and then falls silent: its old picture does not stay.
TEST_F(PanelTest, BoardFallingSilentTurnsTheLampsUnknown) {
    UseAddress(96);
    WriteConfig("Channel Count=8\r\n");
    CreateConnectedForm();
    Report("11000000");
    ASSERT_EQ(LampPicture(*form).substr(0, 8), "11000000");
    PollTimer(*form)->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return LampPicture(*form) == std::string(16, '?'); },
                                boardlink::kSilentPolls * 1000 + kWaitMs));
    EXPECT_EQ(StatusLine(*form)->text(), QStringLiteral("板卡无应答"));
}

// An address that can never work is not tried: "cannot start" at once, not "未连接".
TEST_F(PanelTest, AddressThatCanNeverWorkCannotStart) {
    UseAddress(97);
    const char* const addresses[] = {"relay board", "300.1.2.3", "127.0.1.97:6722",
                                     "http://127.0.1.97/", "a..b"};
    for (const char* host : addresses) {
        SCOPED_TRACE(host);
        sandbox.WriteFile("Config.ini", std::string("[Settings]\r\nHost=") + host + "\r\n");
        CreateForm();
        PollTimer(*form)->stop();
        EXPECT_EQ(StatusLine(*form)->text(), QStringLiteral("连接不正确,请重新设定"));
        EXPECT_FALSE(form->link().Connecting());
        form.reset();
    }
}

}  // namespace
}  // namespace panel_test

namespace panel_test {
namespace {

// Cloud mode without its module beside the program: the operator is told, where he looks,
// that the module is missing (not that the service cannot be reached), once in a box.
TEST_F(PanelTest, CloudModeWithoutItsModuleSaysWhy) {
    UseAddress(98);
    WriteConfig("Client Mode=2\r\nDevice=ZM470SIM000001\r\n");
    bool answered = false;
    const SeenBox box = AnswerBox(QMessageBox::Ok, [&] {
        form = std::make_unique<TForm1>(PanelEnvironment{sandbox.Dir() / "Config.ini", Store(),
                                                         cloud::WebTiming{}, "no-such-cloud.so"});
        PollTimer(*form)->stop();
        // The box comes once the window's start-up is over, before anything queued after it.
        QTimer::singleShot(0, [&] { answered = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, kWaitMs));
    });
    EXPECT_TRUE(box.shown);
    EXPECT_TRUE(box.text.contains(QStringLiteral("no-such-cloud.so"))) << box.text.toStdString();
    EXPECT_EQ(StatusLine(*form)->text(), QStringLiteral("缺少云遥控模块"));
    EXPECT_TRUE(StatusLine(*form)->toolTip().contains(QStringLiteral("no-such-cloud.so")));
    // Further poll steps show no second box.
    form->Timer1Timer();
    form->Timer1Timer();
    EXPECT_FALSE(AnswerBox(QMessageBox::Ok, [&] { QTest::qWait(50); }).shown);
}

}  // namespace
}  // namespace panel_test
