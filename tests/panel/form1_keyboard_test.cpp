// The main window worked from the keyboard and read by assistive technology: Tab through
// the lamps and links, Space and Enter on them, the lamps' checked state and actions, long
// captions, and the status line during the test cycle. Loopback block 13 of tests/README.md.
#include <QAccessible>
#include <QDialog>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QToolTip>
#include <QWindow>

#include "panel/caption_label.h"
#include "tests/panel/panel_fixture.h"

namespace panel_test {
namespace {

constexpr int kKeyboardBlock = 13;

class KeyboardTest : public PanelTest {
  protected:
    // A window linked to its board on address n of this suite's block, shown and active
    // (keys go to the focused widget of the active window only).
    void OpenLinked(int n, const std::string& settingsKeys, const std::string& sections = {}) {
        UseAddressIn(kKeyboardBlock, n);
        WriteConfig(settingsKeys, sections);
        CreateConnectedForm();
        ShowForm();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    // A key pressed and released where the focus is, as the keyboard does it.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr) << "no widget has the focus";
        QTest::keyClick(focused, key, modifiers);
    }
    // After a box closed: the window is made active again (a window manager does that; the
    // offscreen platform has none) and the focus must be back on the widget.
    static bool FocusReturnsTo(QWidget* widget) {
        widget->window()->activateWindow();
        return QTest::qWaitFor([&] { return QApplication::focusWidget() == widget; }, kWaitMs);
    }
    void Tab(int times = 1) {
        for (int i = 0; i < times; ++i) Key(Qt::Key_Tab);
    }
    // The widget's name as a test reads it: the object name.
    static std::string NameOf(const QWidget* widget) {
        if (widget == nullptr) return "nothing";
        return widget->objectName().isEmpty() ? widget->metaObject()->className()
                                              : widget->objectName().toStdString();
    }
};

// --- focus ------------------------------------------------------------------------------

struct TabCase {
    const char* name;
    int channelCount;
    bool batch;
    std::vector<std::string> order;  // what Tab reaches, from the window's start
};

void PrintTo(const TabCase& c, std::ostream* out) {
    *out << c.name;
}

class TabOrderTest : public KeyboardTest, public ::testing::WithParamInterface<TabCase> {};

TEST_P(TabOrderTest, TabWalksTheLampsInChannelOrderThenTheLinksAndShiftTabWalksBack) {
    const TabCase& c = GetParam();
    OpenLinked(10 + c.channelCount, "Channel Count=" + std::to_string(c.channelCount) +
                                        "\r\nBatch Operation=" + (c.batch ? "1" : "0") + "\r\n");
    // At start the window itself holds the focus: no lamp carries a focus mark.
    EXPECT_EQ(QApplication::focusWidget(), form.get());
    std::vector<std::string> forward;
    for (std::size_t i = 0; i < c.order.size(); ++i) {
        Tab();
        forward.push_back(NameOf(QApplication::focusWidget()));
    }
    EXPECT_EQ(forward, c.order);
    Tab();
    EXPECT_EQ(NameOf(QApplication::focusWidget()), c.order.front()) << "round again";
    std::vector<std::string> backward;
    for (std::size_t i = 0; i < c.order.size(); ++i) {
        Key(Qt::Key_Backtab, Qt::ShiftModifier);
        backward.push_back(NameOf(QApplication::focusWidget()));
    }
    EXPECT_EQ(backward, std::vector<std::string>(c.order.rbegin(), c.order.rend()));
}

std::vector<std::string> Lamps(int count) {
    std::vector<std::string> names;
    for (int n = 1; n <= count; ++n) names.push_back("sbCH" + std::to_string(n));
    return names;
}

std::vector<std::string> Then(std::vector<std::string> first,
                              const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, TabOrderTest,
    ::testing::Values(TabCase{"SixteenChannels", 16, true,
                              Then(Lamps(16), {"lblConfig", "lblAllOn", "lblAllOff"})},
                      TabCase{"FourChannelsWithoutLinks", 4, false, Then(Lamps(4), {"lblConfig"})},
                      TabCase{"OneChannel", 1, true, {"sbCH1", "lblConfig"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The colour of the focus mark: the palette's selection colour.
bool HasFocusMark(QWidget* widget) {
    const QImage shown = widget->grab().toImage();
    const QColor mark = widget->palette().color(QPalette::Highlight);
    for (int x = 0; x < shown.width(); ++x)
        if (QColor(shown.pixel(x, 0)) == mark) return true;
    return false;
}

TEST_F(KeyboardTest, OnlyTheFocusedLampOrLinkShowsAFocusMark) {
    OpenLinked(2, "Channel Count=4\r\n");
    ChannelButton* lamp1 = Button(*form, 1);
    ChannelButton* lamp2 = Button(*form, 2);
    EXPECT_FALSE(HasFocusMark(lamp1));
    Tab();
    EXPECT_TRUE(HasFocusMark(lamp1));
    EXPECT_FALSE(HasFocusMark(lamp2));
    Key(Qt::Key_Right);  // arrows move along the lamps too
    EXPECT_EQ(QApplication::focusWidget(), lamp2);
    EXPECT_FALSE(HasFocusMark(lamp1));
    EXPECT_TRUE(HasFocusMark(lamp2));
    Tab(3);
    ASSERT_EQ(QApplication::focusWidget(), ConfigLink(*form));
    EXPECT_TRUE(HasFocusMark(ConfigLink(*form)));
    EXPECT_FALSE(HasFocusMark(AllOnLink(*form)));
    // A mouse click switches without taking the focus: its picture stays as it was.
    Report("00000000");
    QTest::mouseClick(lamp1, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), ConfigLink(*form));
    ExpectSentThenPoll("11");
}

// --- lamps from the keyboard ------------------------------------------------------------

struct LampKeyCase {
    const char* name;
    int n;  // the case's address
    int keyType;
    Qt::Key key;
    QByteArray report;  // the board's state before the key
    QByteArray sent;    // what the key sends (a press and its release)
};

void PrintTo(const LampKeyCase& c, std::ostream* out) {
    *out << c.name;
}

class LampKeyTest : public KeyboardTest, public ::testing::WithParamInterface<LampKeyCase> {};

TEST_P(LampKeyTest, SpaceOrEnterOnTheFocusedLampActsAsAClick) {
    const LampKeyCase& c = GetParam();
    OpenLinked(c.n, "Channel Count=4\r\nKey Type=" + std::to_string(c.keyType) + "\r\n");
    Report(c.report);
    Tab(3);
    ASSERT_EQ(QApplication::focusWidget(), Button(*form, 3));
    Key(c.key);
    ExpectSentThenPoll(c.sent);
}

INSTANTIATE_TEST_SUITE_P(
    KeyModes, LampKeyTest,
    ::testing::Values(
        LampKeyCase{"LatchingSpaceSwitchesOn", 20, 0, Qt::Key_Space, "00000000", "13"},
        LampKeyCase{"LatchingEnterSwitchesOff", 21, 0, Qt::Key_Return, "00100000", "23"},
        LampKeyCase{"LatchingKeypadEnter", 22, 0, Qt::Key_Enter, "00000000", "13"},
        LampKeyCase{"MomentarySpaceMarksTheOnCommand", 23, 1, Qt::Key_Space, "00000000", "13*"},
        LampKeyCase{"MomentaryEnterSwitchesOff", 24, 1, Qt::Key_Return, "00100000", "23"},
        // Push-button mode: a short press is the mouse's short click (on only).
        LampKeyCase{"PushButtonShortSpace", 25, 2, Qt::Key_Space, "00000000", "13"}),
    [](const auto& info) { return std::string(info.param.name); });

// A key event as the window system delivers it, with the auto-repeat flag as given.
void SendKey(QWidget* to, QEvent::Type type, Qt::Key key, bool autoRepeat) {
    QKeyEvent event(type, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : "",
                    autoRepeat);
    QApplication::sendEvent(to, &event);
}

TEST_F(KeyboardTest, PushButtonModeFollowsAHeldSpaceOrEnter) {
    OpenLinked(30, "Channel Count=4\r\nKey Type=2\r\n");
    Tab(2);
    ChannelButton* lamp = Button(*form, 2);
    ASSERT_EQ(QApplication::focusWidget(), lamp);
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        SCOPED_TRACE(key == Qt::Key_Space ? "Space" : "Enter");
        SendKey(lamp, QEvent::KeyPress, key, false);
        EXPECT_TRUE(lamp->isDown()) << "the held lamp sinks as under the mouse";
        ExpectSentThenPoll("12");
        Report("01000000");
        // Held down, the key repeats: neither the repeats nor their releases count.
        for (int i = 0; i < 3; ++i) {
            SendKey(lamp, QEvent::KeyRelease, key, true);
            SendKey(lamp, QEvent::KeyPress, key, true);
        }
        ExpectSentThenPoll("");
        SendKey(lamp, QEvent::KeyRelease, key, false);
        EXPECT_FALSE(lamp->isDown());
        ExpectSentThenPoll("22");
        Report("00000000");
    }
}

TEST_F(KeyboardTest, PushButtonLetGoWhenTheFocusLeavesWhileHeld) {
    OpenLinked(31, "Channel Count=4\r\nKey Type=2\r\n");
    Tab(1);
    ChannelButton* lamp = Button(*form, 1);
    ASSERT_EQ(QApplication::focusWidget(), lamp);
    SendKey(lamp, QEvent::KeyPress, Qt::Key_Space, false);
    ExpectSentThenPoll("11");
    Report("10000000");
    // The release goes to another widget: the relay must not stay on.
    Button(*form, 2)->setFocus(Qt::TabFocusReason);
    ExpectSentThenPoll("21");
    SendKey(Button(*form, 2), QEvent::KeyRelease, Qt::Key_Space, false);
    ExpectSentThenPoll("");
}

TEST_F(KeyboardTest, CtrlTReachesTheWindowFromAFocusedLamp) {
    UseAddressIn(kKeyboardBlock, 32);
    ASSERT_TRUE(Store().WriteDword("Enable Test", 1));
    WriteConfig("Channel Count=2\r\n");
    CreateConnectedForm();
    ShowForm();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    Tab();
    ASSERT_EQ(QApplication::focusWidget(), Button(*form, 1));
    Key(Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(TestTimer(*form)->isActive());
}

// In cloud mode a lamp waits disabled for its command's answer: the focus must not pass to
// the next lamp, where the next Space would switch the wrong channel.
TEST_F(KeyboardTest, ALampWaitingForTheCloudKeepsTheKeyboard) {
    UseAddressIn(kKeyboardBlock, 33);
    // Nobody serves the cloud at this address: every command fails at once.
    WriteConfig("Client Mode=2\r\nChannel Count=4\r\nCloud Server=" + address.toStdString() +
                ":9\r\nDevice=12345678901234\r\nPassword=123456\r\n");
    CreateForm();
    PollTimer(*form)->stop();
    ShowForm();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->OnWebResult(cloud::StateUpdate{cloud::StateResult::kSynchronised, "0000"});
    ASSERT_TRUE(form->cloudOnline());
    Tab(2);
    ChannelButton* lamp = Button(*form, 2);
    ASSERT_EQ(QApplication::focusWidget(), lamp);
    const SeenBox failed = AnswerBox(QMessageBox::Ok, [&] {
        Key(Qt::Key_Space);
        EXPECT_FALSE(lamp->isEnabled());
        EXPECT_NE(QApplication::focusWidget(), Button(*form, 3));
        EXPECT_TRUE(QTest::qWaitFor([&] { return lamp->isEnabled(); }, kWaitMs));
    });
    EXPECT_TRUE(failed.shown);
    EXPECT_TRUE(FocusReturnsTo(lamp));
}

// --- links from the keyboard ------------------------------------------------------------

TEST_F(KeyboardTest, EnterOnAnAllChannelLinkAsksFirstAndSends) {
    OpenLinked(40, "Channel Count=4\r\n");
    Tab(6);
    ASSERT_EQ(QApplication::focusWidget(), AllOnLink(*form));
    const SeenBox on = AnswerBox(QMessageBox::Yes, [&] { Key(Qt::Key_Return); });
    EXPECT_TRUE(on.shown);
    EXPECT_EQ(on.text, QStringLiteral("此操作将把所有通道设置成吸合状态，确认要继续吗?"));
    ExpectSentThenPoll("1X");
    ASSERT_TRUE(FocusReturnsTo(AllOnLink(*form)));
    Report("11110000");
    Tab();
    ASSERT_EQ(QApplication::focusWidget(), AllOffLink(*form));
    EXPECT_TRUE(AnswerBox(QMessageBox::No, [&] { Key(Qt::Key_Enter); }).shown);
    ExpectSentThenPoll("");
    ASSERT_TRUE(FocusReturnsTo(AllOffLink(*form)));
    // Space is no link key.
    EXPECT_FALSE(AnswerBox(QMessageBox::Yes, [&] { Key(Qt::Key_Space); }).shown);
    ExpectSentThenPoll("");
}

// Runs action while a timer rejects the first modal dialog; true when one was shown.
bool RejectDialog(const std::function<void()>& action) {
    bool shown = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            shown = true;
            poll.stop();
            dialog->reject();
        }
    });
    poll.start();
    action();
    // An action that returns at once (a queued press) has the dialog still to come.
    return QTest::qWaitFor([&] { return shown; }, kWaitMs);
}

TEST_F(KeyboardTest, EnterOnTheSettingsLinkOpensTheDialog) {
    OpenLinked(41, "Channel Count=1\r\n");
    Tab(2);
    ASSERT_EQ(QApplication::focusWidget(), ConfigLink(*form));
    EXPECT_TRUE(RejectDialog([&] { Key(Qt::Key_Return); }));
}

// --- assistive technology ---------------------------------------------------------------

QAccessibleInterface* Accessible(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

bool HasAction(QAccessibleInterface* control, const QString& action) {
    return control->actionInterface() != nullptr &&
           control->actionInterface()->actionNames().contains(action);
}

TEST_F(KeyboardTest, ALampIsACheckableButtonCheckedWhileItsRelayIsEnergised) {
    OpenLinked(50, "Channel Count=4\r\n", "[UseNC]\r\nCH2=1\r\n");
    QAccessibleInterface* lamp1 = Accessible(Button(*form, 1));
    QAccessibleInterface* lamp2 = Accessible(Button(*form, 2));
    ASSERT_NE(lamp1, nullptr);
    EXPECT_EQ(lamp1->role(), QAccessible::Button);
    EXPECT_EQ(lamp1->text(QAccessible::Name), QStringLiteral("CH1"));
    EXPECT_TRUE(lamp1->state().checkable);
    EXPECT_TRUE(lamp1->state().focusable);
    // Before the first report the state is unknown: neither checked nor unchecked.
    EXPECT_FALSE(lamp1->state().checked);
    EXPECT_TRUE(lamp1->state().checkStateMixed);
    // A normally-closed channel: its lamp is lit while released, but checked means energised.
    EXPECT_FALSE(lamp2->state().checked);
    Report("11000000");
    EXPECT_TRUE(lamp1->state().checked);
    EXPECT_FALSE(lamp1->state().checkStateMixed);
    EXPECT_TRUE(lamp2->state().checked);
    Report("01000000");
    EXPECT_FALSE(lamp1->state().checked);

    // Its press action is a click.
    ASSERT_TRUE(HasAction(lamp1, QAccessibleActionInterface::pressAction()));
    lamp1->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    lamp2->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ExpectSentThenPoll("1122");
}

TEST_F(KeyboardTest, TheLinksAreLinksThatCanBePressed) {
    OpenLinked(51, "Channel Count=4\r\n");
    for (LinkLabel* link : {ConfigLink(*form), AllOnLink(*form), AllOffLink(*form)}) {
        SCOPED_TRACE(link->objectName().toStdString());
        QAccessibleInterface* control = Accessible(link);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->role(), QAccessible::Link);
        EXPECT_FALSE(control->text(QAccessible::Name).isEmpty());
        EXPECT_TRUE(control->state().focusable);
        EXPECT_TRUE(HasAction(control, QAccessibleActionInterface::pressAction()));
    }
    QAccessibleActionInterface* allOn = Accessible(AllOnLink(*form))->actionInterface();
    QSignalSpy pressed(AllOnLink(*form), &LinkLabel::clicked);
    const SeenBox on = AnswerBox(QMessageBox::Yes, [&] {
        allOn->doAction(QAccessibleActionInterface::pressAction());
        pressed.wait(kWaitMs);  // the press comes through the event loop
    });
    EXPECT_TRUE(on.shown);
    ExpectSentThenPoll("1X");
    QAccessibleActionInterface* config = Accessible(ConfigLink(*form))->actionInterface();
    EXPECT_TRUE(RejectDialog([&] { config->doAction(QAccessibleActionInterface::pressAction()); }));
}

// --- long captions ----------------------------------------------------------------------

TEST_F(KeyboardTest, LongCaptionsKeepBothEndsAndShowWholeInTheTooltip) {
    OpenLinked(60, "Channel Count=4\r\n",
               "[Channels]\r\nCH1=Main pump\r\nCH2=Gate north 1\r\nCH3=Gate north 2\r\n"
               "CH4=Pump\r\n");
    // Numbered names stay apart on the screen.
    EXPECT_NE(Caption(*form, 2)->grab().toImage(), Caption(*form, 3)->grab().toImage());
    for (int n = 1; n <= 4; ++n) {
        auto* caption = qobject_cast<CaptionLabel*>(Caption(*form, n));
        ASSERT_NE(caption, nullptr);
        const QString whole = caption->text();
        const QString shown = caption->ShownText();
        SCOPED_TRACE(shown.toStdString());
        EXPECT_LE(caption->fontMetrics().horizontalAdvance(shown), caption->contentsRect().width());
        EXPECT_EQ(shown.front(), whole.front()) << "the start shows";
        EXPECT_EQ(shown.back(), whole.back()) << "the end shows";
        EXPECT_TRUE(Button(*form, n)->toolTip().startsWith(whole + QStringLiteral(": ")));
        EXPECT_EQ(Accessible(Button(*form, n))->text(QAccessible::Name), whole);
    }
    EXPECT_EQ(qobject_cast<CaptionLabel*>(Caption(*form, 4))->ShownText(), QStringLiteral("Pump"))
        << "a caption that fits shows whole";
    // A shortened caption shows whole as its tooltip; one that fits has none.
    const auto tooltipOf = [](QLabel* caption) {
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), caption->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(caption, &help);
        return help.isAccepted() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tooltipOf(Caption(*form, 2)), QStringLiteral("Gate north 1"));
    EXPECT_EQ(tooltipOf(Caption(*form, 4)), QString());
}

// --- the test cycle ---------------------------------------------------------------------

TEST_F(KeyboardTest, TheStatusLineSaysWhileTheTestCycleRuns) {
    UseAddressIn(kKeyboardBlock, 70);
    ASSERT_TRUE(Store().WriteDword("Enable Test", 1));
    WriteConfig("Channel Count=2\r\n");
    CreateConnectedForm();
    ShowForm();
    const QString linked = StatusLine(*form)->text();
    ASSERT_TRUE(linked.startsWith(QStringLiteral("已连接到")));
    QTest::keyClick(form.get(), Qt::Key_T, Qt::ControlModifier);
    ASSERT_TRUE(TestTimer(*form)->isActive());
    TestTimer(*form)->setInterval(3600 * 1000);  // the test drives the steps
    const QString notice = QStringLiteral("继电器测试中，指示灯不刷新（Ctrl+T 停止） · ");
    EXPECT_EQ(StatusLine(*form)->text(), notice + linked);
    // The link's own news keeps the notice while the cycle runs: a reconnect says it again.
    board->Drop();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return LinkSocket(*form)->state() == QAbstractSocket::UnconnectedState; }, kWaitMs));
    StatusLine(*form)->clear();
    form->Timer1Timer();
    ASSERT_TRUE(board->WaitForAccepted(2));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return StatusLine(*form)->text() == notice + linked; }, kWaitMs))
        << StatusLine(*form)->text().toStdString();
    QTest::keyClick(form.get(), Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(StatusLine(*form)->text(), linked);
    // Opening the settings ends the cycle too, and its notice.
    QTest::keyClick(form.get(), Qt::Key_T, Qt::ControlModifier);
    ASSERT_TRUE(TestTimer(*form)->isActive());
    EXPECT_TRUE(RejectDialog([&] { form->lblConfigClick(); }));
    EXPECT_EQ(StatusLine(*form)->text(), linked);
}

}  // namespace
}  // namespace panel_test
