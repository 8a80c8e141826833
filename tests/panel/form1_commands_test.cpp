// Channel commands from the operator's gestures in the three key modes, the all-channel
// links with their confirmations, normally-closed faces and the Ctrl+T test cycle.
#include <QWindow>

#include "tests/panel/panel_fixture.h"

namespace panel_test {
namespace {

void Click(TForm1& form, int channel) {
    QTest::mouseClick(Button(form, channel), Qt::LeftButton);
}

TEST_F(PanelTest, LatchingClickTogglesByTheLastReportWithConfiguredSuffixes) {
    UseAddress(20);
    WriteConfig("Channel Count=8\r\n", "[TurnOnParam]\r\nCH3=:05\r\n[TurnOffParam]\r\nCH3=L\r\n");
    CreateConnectedForm();
    ShowForm();
    Click(*form, 2);  // no report yet: a toggle of an unknown state sends nothing
    ExpectSentThenPoll("");
    Report("00000000");
    Click(*form, 1);
    Click(*form, 1);  // no new report yet: the same command again
    Click(*form, 3);
    ExpectSentThenPoll("111113:05");
    Report("10100000");
    Click(*form, 1);
    Click(*form, 3);
    ExpectSentThenPoll("2123L");
    // A command never changes the display by itself.
    EXPECT_EQ(form->channelEnergised(1), 1);
    EXPECT_TRUE(ShowsImage(*form, 1, 1));
}

TEST_F(PanelTest, MomentaryModeMarksPlainOnCommandsOnly) {
    UseAddress(21);
    WriteConfig("Key Type=1\r\nChannel Count=16\r\n", "[TurnOnParam]\r\nCH6=P\r\n");
    CreateConnectedForm();
    ShowForm();
    Report("0000000000000000");
    Click(*form, 5);
    Click(*form, 6);
    Click(*form, 16);
    ExpectSentThenPoll("15*16P1G*");
    Report("0000100000000000");
    Click(*form, 5);
    ExpectSentThenPoll("25");
    ShowForm();
    AnswerBox(QMessageBox::Yes, [&] { form->lblAllOnClick(); });
    Report("1111111111111111");
    AnswerBox(QMessageBox::Yes, [&] { form->lblAllOffClick(); });
    ExpectSentThenPoll("1X*2X");
}

TEST_F(PanelTest, PushButtonModeFollowsPressAndRelease) {
    UseAddress(22);
    WriteConfig("Key Type=2\r\nChannel Count=4\r\n", "[TurnOffParam]\r\nCH4=9\r\n");
    CreateConnectedForm();
    ShowForm();
    ChannelButton* ch2 = Button(*form, 2);
    // Nothing known yet: the relay follows the mouse button all the same.
    Click(*form, 2);
    ExpectSentThenPoll("1222");
    Report("00000000");
    // A click is no command; a release before the report showed the channel on sends nothing.
    Click(*form, 2);
    ExpectSentThenPoll("12");
    Report("01000000");
    // Through the window, as the operator does it: the press grabs the mouse, so the release
    // off the button still reaches it.
    QWindow* window = form->windowHandle();
    QTest::mousePress(window, Qt::LeftButton, {}, ch2->mapTo(form.get(), ch2->rect().center()));
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(5, 5));
    ExpectSentThenPoll("22");
    Report("00000000");
    // Any mouse button works; a channel with a parameter is inert.
    QTest::mousePress(ch2, Qt::RightButton);
    QTest::mouseRelease(ch2, Qt::RightButton);
    QTest::mousePress(Button(*form, 4), Qt::LeftButton);
    QTest::mouseRelease(Button(*form, 4), Qt::LeftButton);
    ExpectSentThenPoll("12");
}

TEST_F(PanelTest, AllChannelLinksAskFirstAndOnlyYesSends) {
    UseAddress(23);
    WriteConfig("Channel Count=4\r\n");
    CreateConnectedForm();
    ShowForm();
    for (auto answer : {QMessageBox::No, QMessageBox::Cancel}) {
        const SeenBox on = AnswerBox(answer, [&] { form->lblAllOnClick(); });
        EXPECT_TRUE(on.shown);
    }
    ExpectSentThenPoll("");

    const SeenBox on =
        AnswerBox(QMessageBox::Yes, [&] { QTest::mouseClick(AllOnLink(*form), Qt::LeftButton); });
    EXPECT_TRUE(on.shown);
    EXPECT_EQ(on.caption, QStringLiteral("全部吸合"));
    EXPECT_EQ(on.text, QStringLiteral("此操作将把所有通道设置成吸合状态，确认要继续吗?"));
    EXPECT_EQ(on.icon, QMessageBox::Question);
    EXPECT_EQ(on.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    ExpectSentThenPoll("1X");

    // All four in use are on (a channel beyond the count is off): no box, nothing sent.
    Report("1111000000000000");
    EXPECT_FALSE(AnswerBox(QMessageBox::Yes, [&] { form->lblAllOnClick(); }).shown);
    ExpectSentThenPoll("");

    const SeenBox off =
        AnswerBox(QMessageBox::Yes, [&] { QTest::mouseClick(AllOffLink(*form), Qt::LeftButton); });
    EXPECT_EQ(off.caption, QStringLiteral("全部释放"));
    EXPECT_EQ(off.text, QStringLiteral("此操作将把所有通道设置成释放状态，确认要继续吗?"));
    ExpectSentThenPoll("2X");
    EXPECT_TRUE(AnswerBox(QMessageBox::No, [&] { form->lblAllOffClick(); }).shown);
    ExpectSentThenPoll("");
}

TEST_F(PanelTest, NormallyClosedChannelsShowTheInvertedLamp) {
    UseAddress(24);
    WriteConfig("Channel Count=4\r\n", "[UseNC]\r\nCH2=1\r\nCH3=2\r\n");
    CreateConnectedForm();
    Report("00000000");
    EXPECT_EQ(form->channelEnergised(2), 0);
    EXPECT_TRUE(ShowsImage(*form, 2, 1));  // released NC channel: green
    EXPECT_TRUE(ShowsImage(*form, 3, 0));  // only the value 1 switches the flag on
    Report("01100000");
    EXPECT_TRUE(ShowsImage(*form, 2, 0));
    EXPECT_TRUE(ShowsImage(*form, 3, 1));
    Report("00000000");
    EXPECT_TRUE(ShowsImage(*form, 2, 1));
    EXPECT_TRUE(ShowsImage(*form, 3, 0));
}

class TestCycleTest : public PanelTest {
  protected:
    void StartWith(int n, const std::string& settingsKeys, bool enableTest) {
        UseAddress(n);
        if (enableTest) {
            ASSERT_TRUE(Store().WriteDword("Enable Test", 1));
        }
        WriteConfig(settingsKeys);
        CreateConnectedForm();
        ShowForm();
    }
    void CtrlT() { QTest::keyClick(form.get(), Qt::Key_T, Qt::ControlModifier); }
};

TEST_F(TestCycleTest, TwoChannelsCycleThroughTheirOnAndOffCommands) {
    StartWith(30, "Channel Count=2\r\n", true);
    CtrlT();
    ASSERT_TRUE(TestTimer(*form)->isActive());
    TestTimer(*form)->setInterval(3600 * 1000);  // the test drives the steps
    for (int step = 0; step < 5; ++step) {
        form->Timer2Timer();
        EXPECT_EQ(TitleLabel(*form)->isHidden(), step % 2 == 0) << "the title blinks";
    }
    // The poll and the operator's commands pause while the cycle runs.
    form->Timer1Timer();
    Click(*form, 1);
    EXPECT_TRUE(board->WaitForReceived("1121122211"));
    board->received.clear();
    CtrlT();
    EXPECT_FALSE(TestTimer(*form)->isActive());
    EXPECT_FALSE(TitleLabel(*form)->isHidden());
    ExpectSentThenPoll("");
}

TEST_F(TestCycleTest, SixteenChannelsRunThroughTheWholeSequence) {
    StartWith(31, "Channel Count=16\r\n", true);
    CtrlT();
    TestTimer(*form)->setInterval(3600 * 1000);
    QByteArray expected;
    for (const std::string& command : relay::TestSequence()) expected += command.c_str();
    expected += "11";
    for (int step = 0; step < 33; ++step) form->Timer2Timer();
    EXPECT_TRUE(board->WaitForReceived(expected)) << board->received.toStdString();
}

TEST_F(TestCycleTest, CtrlTNeedsTheSwitchAndTheLanMode) {
    StartWith(32, "Channel Count=2\r\n", false);
    CtrlT();
    EXPECT_FALSE(TestTimer(*form)->isActive()) << "not allowed";
    form.reset();

    // Allowed, but in cloud mode.
    ASSERT_TRUE(Store().WriteDword("Enable Test", 1));
    WriteConfig("Client Mode=2\r\n");
    CreateForm();
    ShowForm();
    CtrlT();
    EXPECT_FALSE(TestTimer(*form)->isActive()) << "cloud mode";
    form.reset();

    StartWith(34, "Channel Count=2\r\n", true);
    QTest::keyClick(form.get(), Qt::Key_T);  // without Ctrl
    EXPECT_FALSE(TestTimer(*form)->isActive());
    QTest::keyClick(form.get(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(TestTimer(*form)->isActive());
}

TEST_F(TestCycleTest, NothingIsSentWhileUnlinkedAndTheIndexWaits) {
    StartWith(33, "Channel Count=2\r\n", true);
    CtrlT();
    TestTimer(*form)->setInterval(3600 * 1000);
    form->Timer2Timer();
    ASSERT_TRUE(board->WaitForReceived("11"));
    board->Drop();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return LinkSocket(*form)->state() == QAbstractSocket::UnconnectedState; }, kWaitMs));
    form->Timer2Timer();  // unlinked: sends nothing and keeps its place in the cycle
    form->Timer1Timer();  // reconnects; no "00" while the cycle runs
    ASSERT_TRUE(board->WaitForAccepted(2));
    ASSERT_TRUE(board->WaitForReceived("1100")) << "the connection's own query only";
    board->received.clear();
    form->Timer2Timer();
    EXPECT_TRUE(board->WaitForReceived("21"));
}

}  // namespace
}  // namespace panel_test
