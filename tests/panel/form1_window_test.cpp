// The window's composition and channel layout, its settings at start-up, the saved
// position, and the cloud results.
#include <QPainter>

#include "cloud/web_controller.h"
#include "settings/config_text.h"
#include "tests/panel/panel_fixture.h"
#include "tests/support/design_layout.h"

namespace panel_test {
namespace {

// Each case writes its own Config.ini and builds a fresh form, so the stored count and batch flag
// are the only inputs. The expected geometry comes from DesignLayoutFor, while the links column is
// written out by hand: counts 1 and 0 hide the links, and 8 hides them only because batch is off.
TEST_F(PanelTest, LayoutFitsEveryChannelCount) {
    UseAddress(40);
    // The count's geometry is the design's; the all-on/off links follow the stored count and
    // batch setting, not the layout.
    const struct {
        int channelCount;
        bool batch;
        bool links;
    } cases[] = {{2, true, true},   {16, true, true}, {1, true, false}, {4, true, true},
                 {8, false, false}, {12, true, true}, {0, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channelCount);
        const DesignLayout design = DesignLayoutFor(c.channelCount);
        WriteConfig("Channel Count=" + std::to_string(c.channelCount) +
                    "\r\nBatch Operation=" + (c.batch ? "1" : "0") + "\r\n");
        CreateForm();
        // Stopping the poll timer keeps it from firing while the geometry is checked.
        PollTimer(*form)->stop();
        EXPECT_EQ(form->width(), design.Width());
        EXPECT_EQ(form->height(), kWindowHeight);
        EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "fixed size";
        EXPECT_EQ(TitleLabel(*form)->x(), design.titleLeft);
        EXPECT_EQ(ConfigLink(*form)->x(), design.configLeft);
        // All 16 slots are checked, even beyond the count, because hidden buttons and captions
        // still keep their places. The first four come from the design and the rest from GridLeft,
        // and each caption sits 24 pixels above its button (88 against 112) and is one pixel
        // narrower.
        for (int n = 1; n <= 16; ++n) {
            EXPECT_EQ(Button(*form, n)->isVisibleTo(form.get()), n <= design.shown) << n;
            EXPECT_EQ(Caption(*form, n)->isVisibleTo(form.get()), n <= design.shown) << n;
            const int left = n <= 4 ? design.lefts[n - 1] : GridLeft(n);
            EXPECT_EQ(Button(*form, n)->geometry(), QRect(left, 112, 50, 50)) << n;
            EXPECT_EQ(Caption(*form, n)->geometry(), QRect(left, 88, 49, 13)) << n;
        }
        EXPECT_EQ(AllOnLink(*form)->isVisibleTo(form.get()), c.links);
        EXPECT_EQ(AllOffLink(*form)->isVisibleTo(form.get()), c.links);
        // Anchored to the right edge.
        EXPECT_EQ(form->width() - AllOnLink(*form)->geometry().right() - 1, 96);
        EXPECT_EQ(form->width() - AllOffLink(*form)->geometry().right() - 1, 24);
        // The bevel at the bottom stretches with the window, so its width is always the form's.
        EXPECT_EQ(Child<QFrame>(*form, QStringLiteral("Bevel1"))->geometry(),
                  QRect(0, 264, form->width(), 19));
    }
}

// Pins down the fixed texts, fonts and coordinates of the 16-channel window, the look of the three
// links, the lamp images and both timers' settings.
TEST_F(PanelTest, BuiltInWidgetsCarryTheirTextsAndGeometry) {
    UseAddress(41);
    WriteConfig("Channel Count=16\r\n");
    CreateForm();
    PollTimer(*form)->stop();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("relaypanel - V2.0"));
    EXPECT_EQ(form->width(), 1065);
    EXPECT_EQ(TitleLabel(*form)->text(), QStringLiteral("ZM-470 网络实时控制器"));
    EXPECT_EQ(TitleLabel(*form)->geometry(), QRect(328, 16, 321, 25));
    EXPECT_TRUE(TitleLabel(*form)->font().bold());
    EXPECT_EQ(TitleLabel(*form)->font().pixelSize(), 19);
    EXPECT_EQ(form->font().pixelSize(), 11);
    EXPECT_EQ(ConfigLink(*form)->text(), QStringLiteral("设置..."));
    EXPECT_EQ(ConfigLink(*form)->geometry(), QRect(664, 26, 49, 13));
    EXPECT_EQ(AllOnLink(*form)->geometry(), QRect(904, 218, 65, 13));
    EXPECT_EQ(AllOffLink(*form)->geometry(), QRect(976, 218, 65, 13));
    for (LinkLabel* link : {ConfigLink(*form), AllOnLink(*form), AllOffLink(*form)}) {
        EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(Qt::blue));
        // Underlined: the bottom row under the text is blue.
        const QImage shown = link->grab().toImage();
        EXPECT_EQ(QColor(shown.pixel(2, shown.height() - 1)), QColor(Qt::blue))
            << link->text().toStdString();
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    }
    EXPECT_EQ(StatusLine(*form)->geometry(), QRect(4, 267, 427, 13));
    EXPECT_EQ(Caption(*form, 16)->text(), QStringLiteral("CH16"));
    // Each lamp image is 100 by 50: two 50-pixel faces side by side, the enabled one on the left.
    for (const QPixmap& image : MakeLampImages()) EXPECT_EQ(image.size(), QSize(100, 50));
    EXPECT_NE(MakeLampImages()[0].toImage(), MakeLampImages()[1].toImage());
    // The disabled face differs from the normal one (it carries the hourglass).
    const QImage grey = MakeLampImages()[0].toImage();
    EXPECT_NE(grey.copy(0, 0, 50, 50), grey.copy(50, 0, 50, 50));
    // A button shows the left half of its glyph while enabled, the right half while disabled.
    ChannelButton* button = Button(*form, 1);
    auto shown = [button] {
        return button->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    // Builds the expected 50×50 screen image by painting the slice of the unknown lamp image that
    // starts at left (0 or 50) over the button's own corner colour. The comparison then depends
    // only on which half is drawn.
    auto face = [&](const QImage& onScreen, int left) {
        QImage expected(50, 50, QImage::Format_RGB32);
        expected.fill(onScreen.pixel(0, 0));  // the background around the round lamp
        QPainter painter(&expected);
        // Nothing is known before the first report: the unknown look.
        painter.drawPixmap(0, 0, MakeLampImages()[static_cast<int>(LampLook::kUnknown)], left, 0,
                           50, 50);
        return expected;
    };
    const QImage enabled = shown();
    EXPECT_EQ(enabled, face(enabled, 0));
    button->setEnabled(false);
    const QImage disabled = shown();
    EXPECT_EQ(disabled, face(disabled, 50));
    EXPECT_NE(enabled, disabled);
    // Both timers tick once a second, and the test timer stays idle after start-up.
    EXPECT_EQ(PollTimer(*form)->interval(), 1000);
    EXPECT_EQ(TestTimer(*form)->interval(), 1000);
    EXPECT_FALSE(TestTimer(*form)->isActive());
}

TEST_F(PanelTest, StartUpSettingsEdgeCases) {
    UseAddress(42);
    // Each value here is one a plain reading could get wrong: a hex count, a batch flag other than
    // 1, an arbitrary key type, an empty channel name and a [UseNC] entry.
    WriteConfig("Title=Pump house\r\nChannel Count=0x10\r\nBatch Operation=2\r\nKey Type=7\r\n",
                "[Channels]\r\nCH1=Main\r\nCH5=\r\n[UseNC]\r\nCH3=2\r\n");
    CreateForm();
    PollTimer(*form)->stop();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Pump house - V2.0"));
    EXPECT_EQ(TitleLabel(*form)->text(), QStringLiteral("Pump house"));
    // "0x10" is read as hexadecimal, giving 16, so the full 1065-pixel layout follows.
    EXPECT_EQ(form->channelCount(), 16);
    EXPECT_EQ(form->width(), 1065);
    // Batch Operation=2 leaves batch off, and the all-on link is hidden with it.
    EXPECT_FALSE(form->batchOperation());
    EXPECT_FALSE(AllOnLink(*form)->isVisibleTo(form.get()));
    // The key type is kept exactly as written.
    EXPECT_EQ(static_cast<int>(form->keyType()), 7);
    EXPECT_EQ(Caption(*form, 1)->text(), QStringLiteral("Main"));
    // An empty CH5= falls back to the default caption.
    EXPECT_EQ(Caption(*form, 5)->text(), QStringLiteral("CH5"));
    // The [UseNC] entry for CH3 leaves the lamp at the unknown look until a report arrives.
    EXPECT_TRUE(ShowsImage(*form, 3, static_cast<int>(LampLook::kUnknown))) << "no report yet";
    EXPECT_EQ(form->link().Host(), address.toStdString());
    // Start-up aims the link at the configured Host and does not leave it both connecting and
    // flagged with a changed host.
    EXPECT_FALSE(form->link().Connecting() && form->link().HostChanged());
}

// A count of 3 has no layout of its own. The value stays 3, but the window is laid out as for one
// channel (width 431, single button at 192). The links follow the count, so they stay visible. An
// empty Title= falls back to the default title.
TEST_F(PanelTest, OddChannelCountKeepsItsValueWithTheOneChannelLayout) {
    UseAddress(43);
    WriteConfig("Channel Count=3\r\nTitle=\r\n");
    CreateForm();
    PollTimer(*form)->stop();
    EXPECT_EQ(form->channelCount(), 3);
    EXPECT_EQ(form->width(), 431);
    EXPECT_EQ(Button(*form, 1)->x(), 192);
    EXPECT_FALSE(Button(*form, 2)->isVisibleTo(form.get()));
    EXPECT_TRUE(AllOnLink(*form)->isVisibleTo(form.get()))
        << "the links follow the count, not the layout";
    EXPECT_EQ(form->windowTitle(), QStringLiteral("relaypanel - V2.0"));
}

TEST_F(PanelTest, TitleInGbkIsDecoded) {
    UseAddress(44);
    // "继电器" in GBK.
    WriteConfig("Title=\xBC\xCC\xB5\xE7\xC6\xF7\r\n");
    CreateForm();
    PollTimer(*form)->stop();
    EXPECT_EQ(TitleLabel(*form)->text(), QStringLiteral("继电器"));
}

// The position is kept in the per-user store, not in Config.ini. Values written before start-up,
// including a negative y, place the window, and closing writes the moved position back.
TEST_F(PanelTest, PositionRoundTripsThroughThePerUserStore) {
    UseAddress(45);
    WriteConfig();
    ASSERT_TRUE(Store().WriteDword("x", 123));
    ASSERT_TRUE(Store().WriteDword("y", -45));
    CreateForm();
    PollTimer(*form)->stop();
    EXPECT_EQ(form->pos(), QPoint(123, -45));
    form->move(200, 150);
    form->close();
    EXPECT_EQ(Store().ReadDword("x"), 200);
    EXPECT_EQ(Store().ReadDword("y"), 150);
    // Config.ini is not written at close.
    EXPECT_EQ(testing_support::TestSandbox::ReadFile(sandbox.Dir() / "Config.ini"),
              "[Settings]\r\nHost=" + address.toStdString() + "\r\n");
}

// With only x stored, the saved position is ignored and the window lands elsewhere. Once the store
// file is deleted, the form starts without it, reports testAllowed as false, and closing creates
// the store holding the new position.
TEST_F(PanelTest, PositionNeedsBothValuesAndCloseCreatesTheStore) {
    UseAddress(46);
    WriteConfig();
    ASSERT_TRUE(Store().WriteDword("x", 300));
    CreateForm();
    PollTimer(*form)->stop();
    const QPoint chosen = form->pos();
    EXPECT_NE(chosen.x(), 300);
    form.reset();

    std::filesystem::remove(Store().Path());
    ASSERT_FALSE(Store().Exists());
    CreateForm();
    PollTimer(*form)->stop();
    EXPECT_FALSE(form->testAllowed());
    form->move(7, 9);
    form->close();
    EXPECT_EQ(Store().ReadDword("x"), 7);
    EXPECT_EQ(Store().ReadDword("y"), 9);
}

// --- cloud results ----------------------------------------------------------------------

class CloudResultTest : public PanelTest {
  protected:
    // Every cloud test starts from a 16-channel form with Client Mode=2 and the poll timer
    // stopped. Results are then fed directly into OnWebResult.
    void SetUp() override {
        UseAddress(50);
        WriteConfig("Client Mode=2\r\nChannel Count=16\r\n");
        CreateForm();
        PollTimer(*form)->stop();
    }
    // Wraps a state result and its channel string into a StateUpdate and hands it to the form as
    // if the web controller had delivered it.
    void State(cloud::StateResult result, std::string text = {}) {
        form->OnWebResult(cloud::StateUpdate{result, std::move(text)});
    }
    QColor TitleColor() const { return TitleLabel(*form)->palette().color(QPalette::WindowText); }
};

TEST_F(CloudResultTest, StateResultsDriveTheDisplayAndTheOnlineFlag) {
    const QColor windowText = QApplication::palette().color(QPalette::Active, QPalette::WindowText);
    const QColor grayText = QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
    // The state string has one character per channel, channel 1 first. "1010000000000001"
    // energises 1, 3 and 16 and releases 2, and channel 3 then shows lamp image 1.
    State(cloud::StateResult::kSynchronised, "1010000000000001");
    EXPECT_EQ(StatusLine(*form)->text(), QStringLiteral("状态同步成功"));
    EXPECT_EQ(TitleColor(), windowText);
    EXPECT_TRUE(form->cloudOnline());
    EXPECT_EQ(form->channelEnergised(1), 1);
    EXPECT_EQ(form->channelEnergised(2), 0);
    EXPECT_EQ(form->channelEnergised(16), 1);
    EXPECT_TRUE(ShowsImage(*form, 3, 1));

    struct {
        cloud::StateResult result;
        const char16_t* status;
    } failures[] = {{cloud::StateResult::kModuleOffline, u"模块不在线"},
                    {cloud::StateResult::kNotSynchronised, u"无法同步状态"}};
    for (const auto& failure : failures) {
        // Re-synchronising with "1" first energises channel 1. The all-zero string sent with the
        // failure then shows that a failed result does not apply its string.
        State(cloud::StateResult::kSynchronised, "1");
        State(failure.result, "0000000000000000");
        EXPECT_EQ(StatusLine(*form)->text(), QString::fromUtf16(failure.status));
        EXPECT_EQ(TitleColor(), grayText);
        EXPECT_FALSE(form->cloudOnline());
        EXPECT_EQ(form->channelEnergised(1), 1) << "the lamps keep the last state";
    }
    // Offline: a click hands nothing over and disables nothing.
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // The button stays enabled because an offline click hands no command to the cloud.
    QTest::mouseClick(Button(*form, 2), Qt::LeftButton);
    EXPECT_TRUE(Button(*form, 2)->isEnabled());
}

TEST_F(CloudResultTest, CommandResultEnablesTheButtonsAndReportsFailures) {
    // All 16 buttons are disabled first, so an accepted command must re-enable every one of them
    // and show no box.
    for (int k = 1; k <= relay::kMaxChannels; ++k) Button(*form, k)->setEnabled(false);
    const SeenBox none = AnswerBox(QMessageBox::Ok, [&] {
        form->OnWebResult(cloud::CommandOutcome{cloud::kCommandAccepted});
    });
    EXPECT_FALSE(none.shown);
    for (int k = 1; k <= relay::kMaxChannels; ++k) EXPECT_TRUE(Button(*form, k)->isEnabled());

    struct {
        std::uint32_t code;
        const char16_t* text;
    } failures[] = {
        {4004, u"操作失败, 原因是目标模块不在线 (错误代码4004)。"},
        {3002, u"操作失败, 原因是控制端系统忙 (错误代码3002)。"},
        {4100, u"操作失败, 原因是 (错误代码4100)。"},
        {0xFFFFFFFFu, u"操作失败, 原因是 (错误代码4294967295)。"},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.code);
        // Only button 16 is disabled, and it may be hidden, yet each failure must re-enable it
        // after the box is answered.
        Button(*form, 16)->setEnabled(false);
        const SeenBox box = AnswerBox(
            QMessageBox::Ok, [&] { form->OnWebResult(cloud::CommandOutcome{failure.code}); });
        EXPECT_TRUE(box.shown);
        EXPECT_EQ(box.text, QString::fromUtf16(failure.text));
        EXPECT_EQ(box.caption, QStringLiteral("relaypanel"));
        EXPECT_EQ(box.icon, QMessageBox::Information);
        EXPECT_EQ(box.buttons, QMessageBox::Ok);
        EXPECT_TRUE(Button(*form, 16)->isEnabled()) << "hidden or not, every button is enabled";
    }
}

TEST_F(PanelTest, CloudCommandDisablesItsButtonUntilItsResultArrives) {
    UseAddress(51);
    // Nobody serves the cloud at this address: every request fails at once.
    WriteConfig("Client Mode=2\r\nChannel Count=4\r\nCloud Server=" + address.toStdString() +
                ":9\r\nDevice=12345678901234\r\nPassword=123456\r\n");
    CreateForm();
    PollTimer(*form)->stop();
    // The first state request fails, so the status reports that it cannot synchronise and the form
    // stays offline.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return StatusLine(*form)->text() == QStringLiteral("无法同步状态"); }, kWaitMs));
    EXPECT_FALSE(form->cloudOnline());
    ShowForm();
    ChannelButton* ch2 = Button(*form, 2);
    QTest::mouseClick(ch2, Qt::LeftButton);
    EXPECT_TRUE(ch2->isEnabled()) << "offline: nothing handed over";

    // A forced synchronised state makes the form online, so the next click is handed to the cloud.
    form->OnWebResult(cloud::StateUpdate{cloud::StateResult::kSynchronised, "0000"});
    ASSERT_TRUE(form->cloudOnline());
    // The click disables only channel 2. The failed request then re-enables it and raises the
    // failure box, which this AnswerBox answers with Ok.
    const SeenBox box = AnswerBox(QMessageBox::Ok, [&] {
        QTest::mouseClick(ch2, Qt::LeftButton);
        EXPECT_FALSE(ch2->isEnabled());
        EXPECT_TRUE(Button(*form, 1)->isEnabled());
        EXPECT_TRUE(QTest::qWaitFor([&] { return ch2->isEnabled(); }, kWaitMs));
    });
    EXPECT_TRUE(box.shown);
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("操作失败, 原因是"))) << box.text.toStdString();

    // Two boxes appear in turn. The inner AnswerBox answers Yes to the all-on confirmation, which
    // disables every button. The outer one skips that box because it has no Ok button, then
    // answers the failure box, after which all buttons are enabled again.
    const SeenBox all = AnswerBox(QMessageBox::Ok, [&] {
        AnswerBox(QMessageBox::Yes, [&] { form->lblAllOnClick(); });
        for (int k = 1; k <= relay::kMaxChannels; ++k) EXPECT_FALSE(Button(*form, k)->isEnabled());
        EXPECT_TRUE(QTest::qWaitFor([&] { return Button(*form, 16)->isEnabled(); }, kWaitMs));
    });
    EXPECT_TRUE(all.shown);
    for (int k = 1; k <= relay::kMaxChannels; ++k) EXPECT_TRUE(Button(*form, k)->isEnabled());
}

}  // namespace
}  // namespace panel_test

namespace panel_test {
namespace {

// The lamp's face as a greyscale picture on the button's background.
QImage GreyFace(const QPixmap& lamp) {
    // Only the left, enabled half of the lamp image is painted, over the palette's button colour.
    QImage face(50, 50, QImage::Format_RGB32);
    face.fill(QApplication::palette().color(QPalette::Button));
    QPainter painter(&face);
    painter.drawPixmap(0, 0, lamp, 0, 0, 50, 50);
    painter.end();
    return face.convertToFormat(QImage::Format_Grayscale8);
}

// An operator who cannot tell green from grey, or a greyscale screenshot, still tells an
// energised lamp from a released one.
TEST(LampFaces, DifferInGreyscaleNotOnlyInHue) {
    // Compares lamp images 0 and 1 only inside a circle of radius 20 around (25, 25). Their mean
    // grey levels must lie at least 60 apart, and at least 40% of those pixels must differ by 64
    // or more.
    const auto lamps = MakeLampImages();
    const QImage off = GreyFace(lamps[0]);
    const QImage on = GreyFace(lamps[1]);
    int lampPixels = 0;
    int clearlyDifferent = 0;
    long sumOff = 0;
    long sumOn = 0;
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 50; ++x) {
            // A corner such as (0, 0) gives 625 + 625 = 1250 > 400 and is skipped, so the
            // background never dilutes the averages.
            if ((x - 25) * (x - 25) + (y - 25) * (y - 25) > 20 * 20) continue;
            const int a = qGray(off.pixel(x, y));
            const int b = qGray(on.pixel(x, y));
            ++lampPixels;
            sumOff += a;
            sumOn += b;
            if (std::abs(a - b) >= 64) ++clearlyDifferent;
        }
    }
    EXPECT_GE(std::abs(sumOn - sumOff) / lampPixels, 60) << "mean brightness apart";
    EXPECT_GE(clearlyDifferent * 100 / lampPixels, 40) << "% of the lamp clearly different";
}

// Each button's accessible name, description and tooltip follow its caption, its reported state
// and its [UseNC] flag. The tooltip joins name and description with ": ".
TEST_F(PanelTest, ChannelsTellTheirStateInWords) {
    UseAddress(70);
    WriteConfig("Channel Count=4\r\n", "[Channels]\r\nCH1=Pump\r\n[UseNC]\r\nCH2=1\r\n");
    CreateConnectedForm();
    // "10000000" energises channel 1 and releases the rest. Channel 2 carries the [UseNC] flag, so
    // its description adds a note on the lamp.
    Report("10000000");
    const struct {
        int channel;
        QString name;
        QString description;
    } cases[] = {
        {1, "Pump", "吸合"},
        {2, "CH2", "释放（常闭通道，灯亮）"},
        {3, "CH3", "释放"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        ChannelButton* button = Button(*form, c.channel);
        EXPECT_EQ(button->accessibleName(), c.name);
        EXPECT_EQ(button->accessibleDescription(), c.description);
        EXPECT_EQ(button->toolTip(), c.name + ": " + c.description);
    }
    // Swapping the first two characters flips both channels, and channel 2's lamp note flips with
    // them.
    Report("01000000");
    EXPECT_EQ(Button(*form, 1)->accessibleDescription(), QStringLiteral("释放"));
    EXPECT_EQ(Button(*form, 2)->accessibleDescription(), QStringLiteral("吸合（常闭通道，灯灭）"));
    // The three links must carry accessible names too.
    for (QWidget* link :
         {static_cast<QWidget*>(ConfigLink(*form)), static_cast<QWidget*>(AllOnLink(*form)),
          static_cast<QWidget*>(AllOffLink(*form))})
        EXPECT_FALSE(link->accessibleName().isEmpty()) << link->objectName().toStdString();
}

}  // namespace
}  // namespace panel_test
