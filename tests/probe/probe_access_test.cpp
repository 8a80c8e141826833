// relayprobe for every operator: its boxes named for screen readers, a report's reading that
// fits under the reply box, and what the window says when a connection fails. Loopback block
// 13 of tests/README.md, from 101 up.
#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTranslator>

#include "cmdline/window_command_line.h"
#include "tests/probe/message_box_answerer.h"
#include "tests/probe/probe_window_fixture.h"
#include "tests/support/stalled_listener.h"

namespace probe_testing {
namespace {

// Loopback block shared by every case here; each test takes its own address number within it.
constexpr int kAccessBlock = 13;

// Each edit box must report its label's text as its accessible name, read through QAccessible
// rather than from the widget itself.
TEST_F(ProbeWindowTest, EveryBoxIsNamedByItsLabel) {
    Form1& form = OpenWindow(LoopbackAddress(kAccessBlock, 100));
    const struct {
        QWidget* box;
        QString name;
    } boxes[] = {
        {form.edtServerAddr, QStringLiteral("模块IP地址")},
        {form.edtPort, QStringLiteral("端口号")},
        {form.edtDelay, QStringLiteral("延时参数")},
        {form.edtSendText, QStringLiteral("网络发送的数据")},
        {form.edtReceive, QStringLiteral("网络接收的数据")},
    };
    // ASSERT stops at the first box with no accessible interface, since the name check would
    // otherwise dereference null.
    for (const auto& b : boxes) {
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(b.box);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(QAccessible::Name), b.name) << b.name.toStdString();
    }
    // The delay box also carries a description giving its unit and what 0 means.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form.edtDelay)->text(QAccessible::Description),
              QStringLiteral("秒，设置为0时不延时"));
}

// A report plus the two texts it must produce in one interface language: the short reading under
// the reply box and the full channel list as tooltip.
struct ReadingCase {
    const char* name;
    int n;  // the case's address in block 13
    cmdline::InterfaceLanguage language;
    QByteArray report;
    QString reading;  // under the box
    QString whole;    // its tooltip
};

void PrintTo(const ReadingCase& c, std::ostream* out) {
    *out << c.name;
}

class ReadingTest : public ProbeWindowTest, public ::testing::WithParamInterface<ReadingCase> {};

// The longest readings there are: each must fit the width of the line under the reply box.
TEST_P(ReadingTest, TheReadingFitsUnderTheBoxAndTheTooltipListsEveryChannel) {
    // The translation is installed before the window opens, so the window's texts are in the row's
    // language.
    const ReadingCase& c = GetParam();
    QTranslator translator;
    ASSERT_TRUE(cmdline::InstallTranslation(QStringLiteral("relayprobe"), c.language, translator));
    const std::string address = LoopbackAddress(kAccessBlock, c.n);
    FakeBoard board(address);
    ASSERT_TRUE(board.Listen()) << board.Error();
    Form1& form = OpenWindow(address);
    Click(form.btnConnect);
    ASSERT_TRUE(board.WaitForAccepted(1));
    board.Send(c.report);
    // The reading appears only after the report has been taken, so the test waits for non-empty
    // text within kWaitMs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.lblReading->text().isEmpty(); }, kWaitMs));
    EXPECT_EQ(form.lblReading->text(), c.reading);
    EXPECT_EQ(form.lblReading->toolTip(), c.whole);
    EXPECT_EQ(form.edtReceive->toolTip(), c.whole);
    // The width check uses the label's own font metrics, so it holds for the language's actual
    // glyphs.
    EXPECT_LE(form.lblReading->fontMetrics().horizontalAdvance(form.lblReading->text()),
              form.lblReading->contentsRect().width());
}

// Full lists name each energised channel; in the reports, character i set to 1 means channel i+1
// is on, e.g. "1101101101101101" gives 1, 2, 4, 5 and so on.
const QString kAllSixteen = QStringLiteral("1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16");
const QString kPairs = QStringLiteral("1, 2, 4, 5, 7, 8, 10, 11, 13, 14, 16");
// Short forms join runs of two or more channels into ranges with an en dash, e.g. 1, 2 becomes
// "1–2", while a single channel stays as it is.
const QString kPairsShort = QStringLiteral("1–2, 4–5, 7–8, 10–11, 13–14, 16");
const QString kPairsLate = QStringLiteral("1, 3, 4, 6, 7, 9, 10, 12, 13, 15, 16");
const QString kPairsLateShort = QStringLiteral("1, 3–4, 6–7, 9–10, 12–13, 15–16");
// No two neighbours are on, so nothing is joined and the reading is the same as the tooltip.
const QString kEveryOther = QStringLiteral("1, 3, 5, 7, 9, 11, 13, 15");

// Address numbers only need to be distinct within the block, so LatePairs can take 107 out of
// order.
INSTANTIATE_TEST_SUITE_P(
    LongestReadings, ReadingTest,
    ::testing::Values(
        ReadingCase{"AllSixteenChinese", 101, cmdline::InterfaceLanguage::kChinese,
                    "1111111111111111", QStringLiteral("吸合: 1–16"), "吸合: " + kAllSixteen},
        ReadingCase{"AllSixteenEnglish", 102, cmdline::InterfaceLanguage::kEnglish,
                    "1111111111111111", QStringLiteral("on: 1–16"), "on: " + kAllSixteen},
        ReadingCase{"PairsChinese", 103, cmdline::InterfaceLanguage::kChinese, "1101101101101101",
                    "吸合: " + kPairsShort, "吸合: " + kPairs},
        ReadingCase{"PairsEnglish", 104, cmdline::InterfaceLanguage::kEnglish, "1101101101101101",
                    "on: " + kPairsShort, "on: " + kPairs},
        ReadingCase{"LatePairsChinese", 107, cmdline::InterfaceLanguage::kChinese,
                    "1011011011011011", "吸合: " + kPairsLateShort, "吸合: " + kPairsLate},
        ReadingCase{"EveryOtherChinese", 105, cmdline::InterfaceLanguage::kChinese,
                    "1010101010101010", "吸合: " + kEveryOther, "吸合: " + kEveryOther},
        ReadingCase{"RunsAndSinglesChinese", 106, cmdline::InterfaceLanguage::kChinese,
                    "1110100111111111", QStringLiteral("吸合: 1–3, 5, 8–16"),
                    "吸合: 1, 2, 3, 5, 8, 9, 10, 11, 12, 13, 14, 15, 16"}),
    [](const auto& info) { return std::string(info.param.name); });

// kNobodyListens leaves the address empty so the connection is refused; kNeverAnswers puts a
// StalledListener there so the attempt gets no answer.
enum class Peer { kNobodyListens, kNeverAnswers };

// %1 in message is filled in with the test's address before the comparison.
struct ConnectFailureCase {
    const char* name;
    int n;
    Peer peer;
    QString message;  // %1: the address
};

void PrintTo(const ConnectFailureCase& c, std::ostream* out) {
    *out << c.name;
}

class ConnectFailureTest : public ProbeWindowTest,
                           public ::testing::WithParamInterface<ConnectFailureCase> {};

// A failed attempt says why and leaves the window as the link is: closed, "连接" to try
// again, which works once the board is there.
TEST_P(ConnectFailureTest, AFailedAttemptSaysWhyAndCanBeTriedAgain) {
    const ConnectFailureCase& c = GetParam();
    const std::string address = LoopbackAddress(kAccessBlock, c.n);
    // Built only for the no-answer case, and held in an optional so it can be dropped before the
    // retry.
    std::optional<testing_support::StalledListener> stalled;
    if (c.peer == Peer::kNeverAnswers) {
        stalled.emplace(address);
        ASSERT_TRUE(stalled->Ok());
    }
    Form1& form = OpenWindow(address);
    // The test's own bound for an attempt that gets no answer, instead of the built-in 5 s.
    auto* timeout = form.findChild<QTimer*>(QStringLiteral("connectTimeout"));
    ASSERT_NE(timeout, nullptr);
    timeout->setInterval(200);
    // Created before the click, so its polling timer is already running when the box opens.
    MessageBoxAnswerer boxes;
    Click(form.btnConnect);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.texts.isEmpty(); }, kWaitMs));
    // Exactly one box, with the address filled into the expected message.
    EXPECT_EQ(boxes.texts, QStringList{c.message.arg(QString::fromStdString(address))});
    EXPECT_EQ(boxes.titles, QStringList{"relayprobe"});
    // After the failure the window must be fully back in its closed state: UDP can be chosen again
    // and sending is off.
    EXPECT_EQ(form.tcpState(), Form1::TcpState::kClosed);
    EXPECT_EQ(form.btnConnect->text(), QStringLiteral("连接"));
    EXPECT_EQ(form.StatusText(), QStringLiteral("未连接"));
    EXPECT_TRUE(form.rbUDP->isEnabled());
    EXPECT_FALSE(form.btnSendData->isEnabled());

    // The listener must go first so the fake board can bind the same address.
    stalled.reset();
    FakeBoard board(address);
    ASSERT_TRUE(board.Listen()) << board.Error();
    Click(form.btnConnect);
    EXPECT_TRUE(board.WaitForAccepted(1));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return form.StatusText() == QStringLiteral("连接成功"); }, kWaitMs));
    // Still one box: the successful retry must not open another.
    EXPECT_EQ(boxes.texts.size(), 1);
}

// Refused and NoAnswer use addresses 111 and 112 of the block.
INSTANTIATE_TEST_SUITE_P(Peers, ConnectFailureTest,
                         ::testing::Values(ConnectFailureCase{"Refused", 111, Peer::kNobodyListens,
                                                              QStringLiteral("%1 拒绝了连接")},
                                           ConnectFailureCase{"NoAnswer", 112, Peer::kNeverAnswers,
                                                              QStringLiteral("%1 没有应答")}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace probe_testing
