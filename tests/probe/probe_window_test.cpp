// relayprobe's window against a board stand-in on loopback (block 2 of tests/README.md).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTcpSocket>
#include <QTest>
#include <QTranslator>
#include <QUdpSocket>
#include <memory>

#include "cmdline/interface_language.h"
#include "probe/form1.h"
#include "settings/user_store.h"
#include "tests/probe/message_box_answerer.h"
#include "tests/probe/probe_window_fixture.h"
#include "tests/support/test_sandbox.h"

namespace {

using namespace probe_testing;

// Opens the window with the address for number 1 already stored, so the address box shows what the
// window read when it was built; a minimum size equal to the maximum size means the window cannot
// be resized.
TEST_F(ProbeWindowTest, StartState) {
    Form1& form = OpenWindowAt(1);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("relayprobe - V1.1"));
    EXPECT_EQ(form.size(), QSize(377, 321));
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    const QList<QSize> iconSizes = form.windowIcon().availableSizes();
    // Each of the three square icon sizes must be present; the size is streamed on failure so the
    // missing one is named.
    for (int size : {48, 32, 16}) EXPECT_TRUE(iconSizes.contains(QSize(size, size))) << size;

    EXPECT_TRUE(form.rbTCP->isChecked());
    EXPECT_EQ(form.edtServerAddr->text().toStdString(), LoopbackAddress(kBlock, 1));
    EXPECT_EQ(form.edtPort->text(), "6722");
    // Index 0 is the state query, whose command is "00" whatever the delay, which is why the send
    // box starts at "00" below.
    EXPECT_EQ(form.cbOperation->count(), 35);
    EXPECT_EQ(form.cbOperation->currentText(), QStringLiteral("获取继电器状态"));
    EXPECT_EQ(form.edtDelay->text(), "0");
    EXPECT_FALSE(form.Check1->isChecked());
    EXPECT_FALSE(form.Check2->isChecked());
    EXPECT_EQ(form.edtSendText->text(), "00");
    EXPECT_EQ(form.btnConnect->text(), QStringLiteral("连接"));
    EXPECT_TRUE(form.btnConnect->isEnabled());
    EXPECT_FALSE(form.btnSendData->isEnabled());
    EXPECT_EQ(form.StatusText(), QStringLiteral("未连接"));
    EXPECT_TRUE(form.edtReceive->isVisible());

    // One control, the rectangle it must occupy and the caption it must show; an empty text means
    // the caption is not checked here.
    struct Place {
        QWidget* control;
        QRect geometry;
        QString text;
    };
    const Place places[] = {
        {form.Label1, {16, 16, 65, 17}, QStringLiteral("连接方式")},
        {form.rbTCP, {96, 16, 57, 17}, "TCP"},
        {form.rbUDP, {160, 16, 65, 17}, "UDP"},
        {form.Label2, {16, 44, 73, 17}, QStringLiteral("模块IP地址")},
        {form.edtServerAddr, {96, 40, 129, 25}, {}},
        {form.Label3, {240, 44, 49, 17}, QStringLiteral("端口号")},
        {form.edtPort, {296, 40, 65, 25}, {}},
        {form.Label4, {16, 80, 49, 17}, QStringLiteral("操作")},
        {form.cbOperation, {96, 78, 129, 21}, {}},
        {form.Label5, {16, 112, 73, 17}, QStringLiteral("延时参数")},
        {form.edtDelay, {96, 108, 57, 25}, {}},
        {form.Label6, {160, 112, 129, 17}, QStringLiteral("秒，设置为0时不延时")},
        {form.Check1, {96, 139, 57, 29}, QStringLiteral("点动")},
        {form.Check2, {168, 139, 169, 29}, QStringLiteral("模拟本地按键")},
        {form.Label7, {16, 180, 97, 17}, QStringLiteral("网络发送的数据")},
        {form.edtSendText, {120, 176, 225, 25}, {}},
        {form.Label8, {16, 212, 97, 17}, QStringLiteral("网络接收的数据")},
        {form.edtReceive, {120, 208, 225, 25}, {}},
        {form.btnConnect, {48, 256, 81, 25}, {}},
        {form.btnSendData, {144, 256, 81, 25}, QStringLiteral("发送数据")},
        {form.btnExit, {240, 256, 81, 25}, QStringLiteral("退出系统")},
        {form.StatusBar1, {0, 296, 377, 25}, {}},
    };
    // Geometry is compared exactly, so moving any control by one pixel fails; the x,y printed on
    // failure identifies the entry.
    for (const auto& place : places) {
        EXPECT_EQ(place.control->geometry(), place.geometry)
            << place.geometry.x() << "," << place.geometry.y();
        // The reading of a reply has a line of its own, clear of every control.
        EXPECT_FALSE(form.lblReading->geometry().intersects(place.geometry))
            << place.geometry.x() << "," << place.geometry.y();
        // Edits, the combo box, the status bar and the connect button (whose caption is checked
        // above) carry no text in the table.
        if (place.text.isEmpty()) continue;
        const auto* label = qobject_cast<QLabel*>(place.control);
        const auto* button = qobject_cast<QAbstractButton*>(place.control);
        // Every entry with a text is a label, a radio button, a check box or a push button, so one
        // of the two casts gives the caption.
        EXPECT_EQ(label ? label->text() : button->text(), place.text);
    }

    // These three boxes only display values, and painting their base in the tooltip colour marks
    // them so; the delay box is typed into and keeps a different base.
    for (QLineEdit* display : {form.edtPort, form.edtSendText, form.edtReceive})
        EXPECT_EQ(display->palette().color(QPalette::Base),
                  display->palette().color(QPalette::ToolTipBase));
    EXPECT_NE(form.edtDelay->palette().color(QPalette::Base),
              form.edtDelay->palette().color(QPalette::ToolTipBase));

    const QList<QWidget*> tabOrder = {
        form.rbTCP,    form.rbUDP,      form.edtServerAddr, form.edtPort,    form.cbOperation,
        form.edtDelay, form.Check1,     form.edtSendText,   form.btnConnect, form.btnSendData,
        form.btnExit,  form.edtReceive, form.Check2};
    // Walks the focus chain from the widget after rbTCP and keeps only the listed widgets,
    // skipping labels and the status bar. The loop stops by count, so a wrong order still ends,
    // with repeats if the chain cycles early, and fails the comparison.
    QList<QWidget*> chain;
    for (QWidget* w = form.rbTCP->nextInFocusChain(); chain.size() < tabOrder.size() - 1;
         w = w->nextInFocusChain())
        if (tabOrder.contains(w)) chain << w;
    // The walk starts after rbTCP, so it is dropped from the expected list.
    EXPECT_EQ(chain, tabOrder.mid(1));
}

// The send box is recomposed whenever the operation or the delay changes, and no message is shown
// while composing.
TEST_F(ProbeWindowTest, CompositionFollowsOperationBoxesAndDelay) {
    Form1& form = OpenWindowAt(2);
    struct Case {
        int operation;
        QString delay;
        QString command;
    };
    // Operation 5 gives "13", operation 20 gives "2A" and operation 34 gives "2X". A delay from 1
    // to 65535, trimmed and rounded with halves to the even integer (2.5 gives 2, 3.5 gives 4), is
    // appended after a colon. Zero, negatives, 65536 and above, and non-numbers add nothing, and
    // operation 0 ignores the delay.
    const Case cases[] = {
        {5, "0", "13"},           {5, "5", "13:5"},      {5, " 5 ", "13:5"},
        {20, "5", "2A:5"},        {34, "120", "2X:120"}, {0, "5", "00"},
        {5, "2.5", "13:2"},       {5, "3.5", "13:4"},    {5, "-3", "13"},
        {5, "65535", "13:65535"}, {5, "65536", "13"},    {5, "123456789012", "13"},
        {5, "abc", "13"},         {5, "", "13"},         {5, "   ", "13"},
    };
    for (const auto& c : cases) {
        // Choose sets the operation first, then the delay, so the final text must reflect both
        // changes.
        Choose(form, c.operation, c.delay);
        EXPECT_EQ(form.edtSendText->text(), c.command)
            << c.operation << " \"" << c.delay.toStdString() << '"';
    }
}

TEST_F(ProbeWindowTest, CheckBoxesExcludeEachOtherAndHideTheDelay) {
    Form1& form = OpenWindowAt(3);
    // Index 31 switches channel 16 on, whose code is G, so a delay of 5 gives "1G:5".
    Choose(form, 31, "5");  // CH16吸合
    EXPECT_EQ(form.edtSendText->text(), "1G:5");
    Click(form.Check2);
    // The local-key box replaces the delay suffix with K and disables the delay box.
    EXPECT_EQ(form.edtSendText->text(), "1GK");
    EXPECT_FALSE(form.edtDelay->isEnabled());
    // The jog box unticks the local-key box, keeps the delay disabled and uses * as its marker.
    Click(form.Check1);
    EXPECT_FALSE(form.Check2->isChecked());
    EXPECT_FALSE(form.edtDelay->isEnabled());
    EXPECT_EQ(form.edtSendText->text(), "1G*");
    form.cbOperation->setCurrentIndex(33);
    EXPECT_EQ(form.edtSendText->text(), "1X*");
    // Release commands take neither marker while a box is ticked, and they still get no delay
    // because the delay box stays disabled.
    form.cbOperation->setCurrentIndex(32);  // CH16释放: no marker, and still no delay
    EXPECT_EQ(form.edtSendText->text(), "2G");
    form.cbOperation->setCurrentIndex(0);
    EXPECT_EQ(form.edtSendText->text(), "00");
    Click(form.Check1);
    // Unticking the jog box enables the delay box again, and its earlier "5" comes back into the
    // command at the next change.
    EXPECT_TRUE(form.edtDelay->isEnabled());
    form.cbOperation->setCurrentIndex(32);
    EXPECT_EQ(form.edtSendText->text(), "2G:5");

    // And the other way round: the local-key box takes over from the jog box.
    form.cbOperation->setCurrentIndex(31);
    // Check1 was unticked above, so this click ticks it again before Check2 takes over.
    Click(form.Check1);
    Click(form.Check2);
    EXPECT_FALSE(form.Check1->isChecked());
    EXPECT_FALSE(form.edtDelay->isEnabled());
    EXPECT_EQ(form.edtSendText->text(), "1GK");
}

TEST_F(ProbeWindowTest, TcpConnectSendReceiveDisconnect) {
    FakeBoard board(LoopbackAddress(kBlock, 4));
    ASSERT_TRUE(board.Listen()) << board.Error();
    Form1& form = OpenWindowAt(4);
    Click(form.btnConnect);
    // While connected the button disconnects, and the mode cannot change.
    EXPECT_EQ(form.btnConnect->text(), QStringLiteral("断开"));
    EXPECT_FALSE(form.rbTCP->isEnabled());
    EXPECT_FALSE(form.rbUDP->isEnabled());
    // Waits until the board has accepted its first connection; the status then changes
    // asynchronously, hence the wait with a timeout.
    ASSERT_TRUE(board.WaitForAccepted(1));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return form.StatusText() == QStringLiteral("连接成功"); }, kWaitMs));
    EXPECT_TRUE(form.btnSendData->isEnabled());

    Choose(form, 5, " 5 ");
    Click(form.btnSendData);
    EXPECT_EQ(board.TakeReceived(), "13:5");
    // Sending trims " 5 " to "5" both in the bytes sent and in the delay box.
    EXPECT_EQ(form.edtDelay->text(), "5");

    // Each arrival replaces the box: the latest reply only, one character per byte. A state
    // report's reading shows under the box (runs shortened) and whole as its tooltip;
    // anything else only raw.
    const struct {
        QByteArray reply;
        QString shown;
        QString reading;
        QString whole;
    } replies[] = {
        {"10000000", "10000000", QStringLiteral("吸合: 1"), QStringLiteral("吸合: 1")},
        {"01101000", "01101000", QStringLiteral("吸合: 2–3, 5"), QStringLiteral("吸合: 2, 3, 5")},
        {"HX02000F", "HX02000F", QStringLiteral("吸合: 13–16"),
         QStringLiteral("吸合: 13, 14, 15, 16")},
        {"H\x80\xB5", QString("H") + QChar(0x20AC) + QChar(QChar::ReplacementCharacter), "", ""},
        {"0000000000000000", "0000000000000000", QStringLiteral("全部释放"),
         QStringLiteral("全部释放")},
        {"0110", "0110", "", ""},
    };
    for (const auto& r : replies) {
        // Each reply is awaited through the receive box, since it arrives asynchronously; the
        // reading is then checked against the same arrival.
        board.Send(r.reply);
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.edtReceive->text() == r.shown; }, kWaitMs))
            << form.edtReceive->text().toStdString();
        EXPECT_EQ(form.lblReading->text(), r.reading) << r.reply.toStdString();
        EXPECT_EQ(form.lblReading->toolTip(), r.whole) << r.reply.toStdString();
        EXPECT_EQ(form.edtReceive->toolTip(), r.whole) << r.reply.toStdString();
        // In TCP mode the reading label stays visible even when it is empty.
        EXPECT_TRUE(form.lblReading->isVisible());
    }

    // A second click on the connect button disconnects, and the board must see its side closed.
    Click(form.btnConnect);
    EXPECT_EQ(form.StatusText(), QStringLiteral("未连接"));
    EXPECT_EQ(form.btnConnect->text(), QStringLiteral("连接"));
    EXPECT_TRUE(form.rbUDP->isEnabled());
    EXPECT_FALSE(form.btnSendData->isEnabled());
    EXPECT_TRUE(board.WaitForClosed());
}

TEST_F(ProbeWindowTest, BoardClosingNeedsOneClickToCloseAndOneToConnect) {
    FakeBoard board(LoopbackAddress(kBlock, 5));
    ASSERT_TRUE(board.Listen()) << board.Error();
    Form1& form = OpenWindowAt(5);
    Click(form.btnConnect);
    ASSERT_TRUE(board.WaitForAccepted(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.btnSendData->isEnabled(); }, kWaitMs));

    // The board closes its side; the window shows the disconnected status and re-enables the mode
    // choice, but its socket is left in the closing state.
    board.Drop();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return form.StatusText() == QStringLiteral("已断开"); }, kWaitMs));
    EXPECT_EQ(form.btnConnect->text(), QStringLiteral("连接"));
    EXPECT_FALSE(form.btnSendData->isEnabled());
    EXPECT_TRUE(form.rbTCP->isEnabled());
    EXPECT_EQ(form.tcpState(), Form1::TcpState::kClosing);

    // A trip to UDP mode and back keeps the socket in its closing state.
    Click(form.rbUDP);
    Click(form.rbTCP);
    EXPECT_EQ(form.tcpState(), Form1::TcpState::kClosing);

    // From the closing state the first click only finishes closing the socket, without connecting.
    Click(form.btnConnect);  // only closes
    EXPECT_EQ(form.StatusText(), QStringLiteral("未连接"));
    EXPECT_EQ(form.btnConnect->text(), QStringLiteral("连接"));
    EXPECT_EQ(form.tcpState(), Form1::TcpState::kClosed);
    EXPECT_EQ(form.sckTCP->state(), QAbstractSocket::UnconnectedState);

    Click(form.btnConnect);  // connects
    // The board's count of accepted connections rises to 2 only if the second click opened a new
    // connection.
    ASSERT_TRUE(board.WaitForAccepted(2));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return form.StatusText() == QStringLiteral("连接成功"); }, kWaitMs));
}

TEST_F(ProbeWindowTest, MessagesForBadInput) {
    Form1& form = OpenWindowAt(7);
    // From here on message boxes are answered and their texts and titles recorded in the order
    // they appear.
    MessageBoxAnswerer boxes;

    // TCP mode without a connection (the button is only disabled, the handler checks too).
    form.btnSendData->setEnabled(true);
    Click(form.btnSendData);

    // An address the connection cannot even start with.
    form.edtServerAddr->setText(QString());
    // An empty address fails at once with the parameter message, so the window stays in the closed
    // state and the mode choice stays enabled.
    Click(form.btnConnect);
    EXPECT_EQ(form.btnConnect->text(), QStringLiteral("连接"));
    EXPECT_TRUE(form.rbUDP->isEnabled());
    EXPECT_EQ(form.tcpState(), Form1::TcpState::kClosed);

    // UDP mode: the state query is refused, a datagram without an address fails.
    Click(form.rbUDP);
    form.cbOperation->setCurrentIndex(0);
    // UDP mode refuses the state query with its own message and moves the focus to the operation
    // box.
    Click(form.btnSendData);
    EXPECT_EQ(form.focusWidget(), form.cbOperation);
    form.cbOperation->setCurrentIndex(1);
    // Operation 1 is sent as a datagram to the empty address, which fails with the parameter
    // message.
    Click(form.btnSendData);

    const QStringList expected = {QStringLiteral("未连接"), QStringLiteral("参数不正确,请重新设定"),
                                  QStringLiteral("UDP方式不支持获取继电器状态"),
                                  QStringLiteral("参数不正确,请重新设定")};
    // The order of these four messages is the order of the clicks above.
    EXPECT_EQ(boxes.texts, expected);
    for (const QString& title : boxes.titles) EXPECT_EQ(title, "relayprobe");
}

TEST_F(ProbeWindowTest, UdpModeSendsOneDatagramPerClick) {
    FakeBoard board(LoopbackAddress(kBlock, 8));
    ASSERT_TRUE(board.ListenForDatagrams()) << board.Error();
    Form1& form = OpenWindowAt(8);
    form.edtReceive->setText("old reply");
    Click(form.rbUDP);
    // UDP mode shows port 6723, disables connecting, allows sending at once and hides the receive
    // row and the reading, since no state comes back.
    EXPECT_EQ(form.edtPort->text(), "6723");
    EXPECT_FALSE(form.btnConnect->isEnabled());
    EXPECT_TRUE(form.btnSendData->isEnabled());
    EXPECT_FALSE(form.edtReceive->isVisible());
    EXPECT_FALSE(form.Label8->isVisible());
    EXPECT_FALSE(form.lblReading->isVisible());
    EXPECT_EQ(form.StatusText(), QStringLiteral("通过UDP发送指令，没有状态返回"));

    // The port box is display only; the datagram still reaches the board's port.
    form.edtPort->setText("9999");  // only a display
    Choose(form, 1, "0");
    Click(form.btnSendData);
    const QNetworkDatagram first = board.NextDatagram();
    EXPECT_EQ(first.data(), "11");
    // The window sends from a port of its own, not from the board's port, and never connects its
    // UDP socket.
    EXPECT_NE(first.senderPort(), 6723);
    EXPECT_EQ(form.sckUDP->state(), QAbstractSocket::UnconnectedState);

    Choose(form, 34, "120");
    Click(form.btnSendData);
    EXPECT_EQ(board.NextDatagram().data(), "2X:120");

    Click(form.rbTCP);
    EXPECT_EQ(form.edtPort->text(), "6722");
    EXPECT_TRUE(form.edtReceive->isVisible());
    EXPECT_TRUE(form.lblReading->isVisible());
    // Returning to TCP restores port 6722 and shows the receive box again with its old text, which
    // UDP mode only hid.
    EXPECT_EQ(form.edtReceive->text(), "old reply");
}

TEST_F(ProbeWindowTest, DelayIsCheckedAndNormalisedAtSend) {
    FakeBoard board(LoopbackAddress(kBlock, 9));
    ASSERT_TRUE(board.ListenForDatagrams()) << board.Error();
    Form1& form = OpenWindowAt(9);
    Click(form.rbUDP);
    MessageBoxAnswerer boxes;
    // Unlike composition, sending checks the delay and refuses an out-of-range or non-numeric
    // value with this message.
    const QString badDelay = QStringLiteral("延时参数应该是1-65535的整数");

    struct Case {
        QString delay;
        // A refused case sends nothing and leaves the delay box as typed; the others send and may
        // rewrite the box: an empty delay becomes "0", " 07 " becomes "7" and "2.5" becomes "2",
        // while "-3" is sent without a delay and left as typed.
        QByteArray sent;     // empty: refused, nothing sent
        QString delayAfter;  // the box after the click
    };
    const Case cases[] = {
        {"65536", {}, "65536"}, {"12345678901", {}, "12345678901"},
        {"abc", {}, "abc"},     {"-3", "13", "-3"},
        {"", "13", "0"},        {" 07 ", "13:7", "7"},
        {"2.5", "13:2", "2"},   {"65535", "13:65535", "65535"},
    };
    form.cbOperation->setCurrentIndex(5);
    for (const auto& c : cases) {
        SCOPED_TRACE("delay \"" + c.delay.toStdString() + "\"");
        // Cleared for each case so only that click's messages are compared.
        boxes.texts.clear();
        form.edtDelay->setText(c.delay);
        Click(form.btnSendData);
        EXPECT_EQ(form.edtDelay->text(), c.delayAfter);
        if (c.sent.isEmpty()) {
            EXPECT_EQ(boxes.texts, QStringList{badDelay});
            // A refusal moves the focus to the delay box so the value can be corrected.
            EXPECT_EQ(form.focusWidget(), form.edtDelay);
        } else {
            EXPECT_TRUE(boxes.texts.isEmpty());
            // NextDatagram takes the next datagram in order, so a datagram sent by a refused case
            // would show up here in place of this case's bytes.
            EXPECT_EQ(board.NextDatagram().data(),
                      c.sent);  // also proves the refusals sent nothing
        }
    }

    // With a box ticked the delay is not used, but a bad one still stops the send; the focus
    // stays where it was, as the delay box is disabled.
    form.edtDelay->setText("abc");
    // With the jog box ticked the delay box is disabled and the command carries * in place of a
    // delay.
    Click(form.Check1);
    boxes.texts.clear();
    Click(form.btnSendData);
    EXPECT_EQ(boxes.texts, QStringList{badDelay});
    // The disabled delay box cannot take the focus, so it stays on the button the click focused.
    EXPECT_EQ(form.focusWidget(), form.btnSendData);  // where the click put it
    form.edtDelay->setText("9");
    Click(form.btnSendData);
    EXPECT_EQ(board.NextDatagram().data(), "13*");
    // Only the one accepted send produced a datagram.
    EXPECT_FALSE(board.HasDatagram());
}

TEST_F(ProbeWindowTest, RememberedAddressRoundTrips) {
    // First run: nothing stored, the built-in address shows.
    OpenWindow(std::nullopt);
    // With nothing stored, the window falls back to its built-in address.
    EXPECT_EQ(form_->edtServerAddr->text(), "192.168.1.100");

    struct Case {
        QString typed;
        std::string stored;
        QString shownNext;
    };
    // The address is stored exactly as typed, spaces included, so it must come back unchanged.
    const std::string spaced = "  " + LoopbackAddress(kBlock, 10) + " ";
    const Case cases[] = {
        {QString::fromStdString(spaced), spaced, QString::fromStdString(spaced)},
        {"", "", "192.168.1.100"},  // stored empty, shows the built-in one
        {QString::fromStdString(LoopbackAddress(kBlock, 11)), LoopbackAddress(kBlock, 11),
         QString::fromStdString(LoopbackAddress(kBlock, 11))},
    };
    // Alternating the exit button and close() shows that both ways out store the address.
    bool byExitButton = true;
    for (const auto& c : cases) {
        form_->edtServerAddr->setText(c.typed);
        if (byExitButton)
            Click(form_->btnExit);
        else
            form_->close();  // as the title bar's close box does
        byExitButton = !byExitButton;
        EXPECT_FALSE(form_->isVisible());
        // An empty address is stored as empty, yet the next window shows the built-in one, as on a
        // first run.
        EXPECT_EQ(StoredAddress(), c.stored);
        // Replacing form_ destroys the closed window; the new one reads the stored address while
        // it is built, without being shown.
        form_ = std::make_unique<Form1>();
        EXPECT_EQ(form_->edtServerAddr->text(), c.shownNext);
    }
}

TEST_F(ProbeWindowTest, UnloadClosesTheConnection) {
    FakeBoard board(LoopbackAddress(kBlock, 12));
    ASSERT_TRUE(board.Listen()) << board.Error();
    Form1& form = OpenWindowAt(12);
    Click(form.btnConnect);
    ASSERT_TRUE(board.WaitForAccepted(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.btnSendData->isEnabled(); }, kWaitMs));
    // Closing the window closes the TCP socket before close() returns, and it also stores the
    // address.
    form.close();
    EXPECT_EQ(form.sckTCP->state(), QAbstractSocket::UnconnectedState);
    EXPECT_TRUE(board.WaitForClosed());
    EXPECT_EQ(StoredAddress(), LoopbackAddress(kBlock, 12));
}

}  // namespace

namespace probe_testing {
namespace {

// In English the window reads in English, and sends and stores the same bytes as in Chinese.
TEST_F(ProbeWindowTest, EnglishInterfaceSendsAndStoresTheSameBytes) {
    // What one run observed, so the Chinese and English runs can be compared after both finish.
    struct Session {
        QString connectCaption;
        QString operation;
        QString status;
        QString reading;
        QByteArray sent;
        std::optional<std::string> stored;
    };
    // n picks a distinct loopback address per run; the translation is installed before the window
    // is built so its texts come out translated.
    const auto run = [&](int n, cmdline::InterfaceLanguage language) {
        QTranslator translator;
        EXPECT_TRUE(
            cmdline::InstallTranslation(QStringLiteral("relayprobe"), language, translator));
        Session session;
        FakeBoard board(LoopbackAddress(kBlock, n));
        EXPECT_TRUE(board.Listen()) << board.Error();
        Form1& form = OpenWindowAt(n);
        session.connectCaption = form.btnConnect->text();
        Click(form.btnConnect);
        EXPECT_TRUE(board.WaitForAccepted(1));
        // Without an accepted connection the rest would only wait out each timeout, so the run
        // ends early and the comparisons below fail.
        if (board.accepted == 0) return session;
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.btnSendData->isEnabled(); }, kWaitMs));
        session.status = form.StatusText();
        // Operation 3 switches channel 2 on, and the empty delay adds nothing, so the command is
        // "12".
        Choose(form, 3, "");
        session.operation = form.cbOperation->currentText();
        Click(form.btnSendData);
        session.sent = board.TakeReceived();
        board.Send("01101000");
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form.lblReading->text().isEmpty(); }, kWaitMs));
        session.reading = form.lblReading->text();
        form.close();
        // The window is destroyed here so the next run builds a fresh one under its own
        // translation, and the stored address is read after the close has written it.
        form_.reset();
        session.stored = StoredAddress();
        return session;
    };
    const Session chinese = run(60, cmdline::InterfaceLanguage::kChinese);
    const Session english = run(61, cmdline::InterfaceLanguage::kEnglish);

    EXPECT_EQ(chinese.connectCaption, QStringLiteral("连接"));
    EXPECT_EQ(english.connectCaption, QStringLiteral("Connect"));
    EXPECT_EQ(chinese.operation, QStringLiteral("CH2吸合"));
    EXPECT_EQ(english.operation, QStringLiteral("CH2 on"));
    EXPECT_EQ(english.status, QStringLiteral("Connected"));
    EXPECT_EQ(chinese.reading, QStringLiteral("吸合: 2–3, 5"));
    EXPECT_EQ(english.reading, QStringLiteral("on: 2–3, 5"));
    EXPECT_EQ(chinese.sent, "12");
    // Translation changes only the texts shown, never the bytes sent.
    EXPECT_EQ(english.sent, chinese.sent);
    EXPECT_EQ(chinese.stored, LoopbackAddress(kBlock, 60));
    EXPECT_EQ(english.stored, LoopbackAddress(kBlock, 61));
}

}  // namespace
}  // namespace probe_testing

namespace probe_testing {
namespace {

// The board's report in two writes: the receive box shows the whole report and the reading
// reads it whole, not its second half as if it were a report of its own.
TEST_F(ProbeWindowTest, ReportSplitInTwoShowsWhole) {
    FakeBoard board(LoopbackAddress(kBlock, 50));
    ASSERT_TRUE(board.Listen()) << board.Error();
    Form1& form = OpenWindowAt(50);
    Click(form.btnConnect);
    ASSERT_TRUE(board.WaitForAccepted(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.btnSendData->isEnabled(); }, kWaitMs));
    // Records every text the receive box takes, to prove the first half was never shown alone.
    QStringList shown;  // everything the box showed on the way
    QObject::connect(form.edtReceive, &QLineEdit::textChanged,
                     [&](const QString& text) { shown << text; });
    const struct {
        QByteArray first;
        QByteArray second;
        QString whole;
        QString reading;
    } splits[] = {
        {"10100000", "00000001", "1010000000000001", QStringLiteral("吸合: 1, 3, 16")},
        {"HX0", "2A001", "HX02A001", QStringLiteral("吸合: 1, 3, 16")},
    };
    for (const auto& split : splits) {
        shown.clear();
        // The two halves are written separately, with 100 passed as the gap between the writes.
        board.SendInTwo(split.first, split.second, 100);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return form.edtReceive->text() == split.whole; }, kWaitMs))
            << form.edtReceive->text().toStdString();
        EXPECT_EQ(form.lblReading->text(), split.reading);
        // A single entry means the box changed once, straight to the whole report.
        EXPECT_EQ(shown, QStringList{split.whole}) << shown.join(" | ").toStdString();
    }
}

}  // namespace
}  // namespace probe_testing
