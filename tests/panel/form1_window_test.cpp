// The window's composition and channel layout, its settings at start-up, the saved
// position, and the cloud results.
#include <QPainter>

#include "cloud/web_controller.h"
#include "settings/config_text.h"
#include "tests/panel/panel_fixture.h"

namespace panel_test {
namespace {

struct LayoutCase {
    int channelCount;
    bool batch;
    int outerWidth;
    int titleLeft;
    int configLeft;
    int shown;  // buttons 1..shown are visible, the rest hidden
    std::array<int, 4> lefts;
    bool links;
};

TEST_F(PanelTest, LayoutFitsEveryChannelCount) {
    UseAddress(40);
    WriteConfig();
    CreateForm();
    form->Timer1->stop();
    // In this order, so that each layout also undoes the one before it.
    const LayoutCase cases[] = {
        {2, true, 447, 8, 344, 2, {96, 288, 160, 224}, true},
        {16, true, 1081, 328, 664, 16, {32, 96, 160, 224}, true},
        {1, true, 447, 8, 344, 1, {192, 96, 160, 224}, false},
        {4, true, 447, 8, 344, 4, {50, 146, 242, 338}, true},
        {8, false, 570, 80, 416, 8, {32, 96, 160, 224}, false},
        {12, true, 447, 8, 344, 1, {192, 96, 160, 224}, true},
        {0, true, 447, 8, 344, 1, {192, 96, 160, 224}, false},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.channelCount);
        form->ChannelCount = c.channelCount;
        form->BatchOperation = c.batch;
        form->LayoutChannels();
        EXPECT_EQ(form->width(), c.outerWidth - 16);
        EXPECT_EQ(form->height(), 283);
        EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "fixed size";
        EXPECT_EQ(form->lblTitle->x(), c.titleLeft);
        EXPECT_EQ(form->lblConfig->x(), c.configLeft);
        for (int n = 1; n <= 16; ++n) {
            EXPECT_EQ(form->sbCH[n - 1]->isVisibleTo(form.get()), n <= c.shown) << n;
            EXPECT_EQ(form->Label[n - 1]->isVisibleTo(form.get()), n <= c.shown) << n;
            const int left = n <= 4 ? c.lefts[n - 1] : 32 + 64 * (n - 1);
            EXPECT_EQ(form->sbCH[n - 1]->geometry(), QRect(left, 112, 50, 50)) << n;
            EXPECT_EQ(form->Label[n - 1]->geometry(), QRect(left, 88, 49, 13)) << n;
        }
        EXPECT_EQ(form->lblAllOn->isVisibleTo(form.get()), c.links);
        EXPECT_EQ(form->lblAllOff->isVisibleTo(form.get()), c.links);
        // Anchored to the right edge.
        EXPECT_EQ(form->width() - form->lblAllOn->geometry().right() - 1, 96);
        EXPECT_EQ(form->width() - form->lblAllOff->geometry().right() - 1, 24);
        EXPECT_EQ(form->Bevel1->geometry(), QRect(0, 264, form->width(), 19));
    }
}

TEST_F(PanelTest, BuiltInWidgetsCarryTheirTextsAndGeometry) {
    UseAddress(41);
    WriteConfig("Channel Count=16\r\n");
    CreateForm();
    form->Timer1->stop();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("relaypanel - V2.0"));
    EXPECT_EQ(form->width(), 1065);
    EXPECT_EQ(form->lblTitle->text(), QStringLiteral("ZM-470 网络实时控制器"));
    EXPECT_EQ(form->lblTitle->geometry(), QRect(328, 16, 321, 25));
    EXPECT_TRUE(form->lblTitle->font().bold());
    EXPECT_EQ(form->lblTitle->font().pixelSize(), 19);
    EXPECT_EQ(form->font().pixelSize(), 11);
    EXPECT_EQ(form->lblConfig->text(), QStringLiteral("设置..."));
    EXPECT_EQ(form->lblConfig->geometry(), QRect(664, 26, 49, 13));
    EXPECT_EQ(form->lblAllOn->geometry(), QRect(904, 218, 65, 13));
    EXPECT_EQ(form->lblAllOff->geometry(), QRect(976, 218, 65, 13));
    for (TLinkLabel* link : {form->lblConfig, form->lblAllOn, form->lblAllOff}) {
        EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(Qt::blue));
        // Underlined: the bottom row under the text is blue.
        const QImage shown = link->grab().toImage();
        EXPECT_EQ(QColor(shown.pixel(2, shown.height() - 1)), QColor(Qt::blue))
            << link->text().toStdString();
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    }
    EXPECT_EQ(form->lblState->geometry(), QRect(4, 267, 427, 13));
    EXPECT_EQ(form->Label[15]->text(), QStringLiteral("CH16"));
    for (const QPixmap& image : form->ilBtnState) EXPECT_EQ(image.size(), QSize(100, 50));
    EXPECT_NE(form->ilBtnState[0].toImage(), form->ilBtnState[1].toImage());
    // The disabled face differs from the normal one (it carries the hourglass).
    const QImage grey = form->ilBtnState[0].toImage();
    EXPECT_NE(grey.copy(0, 0, 50, 50), grey.copy(50, 0, 50, 50));
    // A button shows the left half of its glyph while enabled, the right half while disabled.
    TChannelButton* button = form->sbCH[0];
    auto shown = [button] {
        return button->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    auto face = [&](const QImage& onScreen, int left) {
        QImage expected(50, 50, QImage::Format_RGB32);
        expected.fill(onScreen.pixel(0, 0));  // the background around the round lamp
        QPainter painter(&expected);
        painter.drawPixmap(0, 0, form->ilBtnState[0], left, 0, 50, 50);
        return expected;
    };
    const QImage enabled = shown();
    EXPECT_EQ(enabled, face(enabled, 0));
    button->setEnabled(false);
    const QImage disabled = shown();
    EXPECT_EQ(disabled, face(disabled, 50));
    EXPECT_NE(enabled, disabled);
    EXPECT_EQ(form->Timer1->interval(), 1000);
    EXPECT_EQ(form->Timer2->interval(), 1000);
    EXPECT_FALSE(form->Timer2->isActive());
}

TEST_F(PanelTest, StartUpSettingsEdgeCases) {
    UseAddress(42);
    WriteConfig("Title=Pump house\r\nChannel Count=0x10\r\nBatch Operation=2\r\nKey Type=7\r\n",
                "[Channels]\r\nCH1=Main\r\nCH5=\r\n[UseNC]\r\nCH3=2\r\n");
    CreateForm();
    form->Timer1->stop();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Pump house - V2.0"));
    EXPECT_EQ(form->lblTitle->text(), QStringLiteral("Pump house"));
    EXPECT_EQ(form->ChannelCount, 16);
    EXPECT_EQ(form->width(), 1065);
    EXPECT_FALSE(form->BatchOperation);
    EXPECT_FALSE(form->lblAllOn->isVisibleTo(form.get()));
    EXPECT_EQ(form->KeyType, 7);
    EXPECT_EQ(form->Label[0]->text(), QStringLiteral("Main"));
    EXPECT_EQ(form->Label[4]->text(), QStringLiteral("CH5"));
    EXPECT_FALSE(form->UseNC[2]);
    EXPECT_EQ(form->currentHost(), address);
    EXPECT_FALSE(form->Connecting && form->HostChanged);
}

TEST_F(PanelTest, OddChannelCountKeepsItsValueWithTheOneChannelLayout) {
    UseAddress(43);
    WriteConfig("Channel Count=3\r\nTitle=\r\n");
    CreateForm();
    form->Timer1->stop();
    EXPECT_EQ(form->ChannelCount, 3);
    EXPECT_EQ(form->width(), 431);
    EXPECT_EQ(form->sbCH[0]->x(), 192);
    EXPECT_FALSE(form->sbCH[1]->isVisibleTo(form.get()));
    EXPECT_TRUE(form->lblAllOn->isVisibleTo(form.get()))
        << "the links follow the count, not the layout";
    EXPECT_EQ(form->windowTitle(), QStringLiteral("relaypanel - V2.0"));
}

TEST_F(PanelTest, TitleInGbkIsDecoded) {
    UseAddress(44);
    // "继电器" in GBK.
    WriteConfig("Title=\xBC\xCC\xB5\xE7\xC6\xF7\r\n");
    CreateForm();
    form->Timer1->stop();
    EXPECT_EQ(form->lblTitle->text(), QStringLiteral("继电器"));
}

TEST_F(PanelTest, PositionRoundTripsThroughThePerUserStore) {
    UseAddress(45);
    WriteConfig();
    ASSERT_TRUE(Store().WriteDword("x", 123));
    ASSERT_TRUE(Store().WriteDword("y", -45));
    CreateForm();
    form->Timer1->stop();
    EXPECT_EQ(form->pos(), QPoint(123, -45));
    form->move(200, 150);
    form->close();
    EXPECT_EQ(Store().ReadDword("x"), 200);
    EXPECT_EQ(Store().ReadDword("y"), 150);
    // Config.ini is not written at close.
    EXPECT_EQ(testing_support::TestSandbox::ReadFile(sandbox.Dir() / "Config.ini"),
              "[Settings]\r\nHost=" + address.toStdString() + "\r\n");
}

TEST_F(PanelTest, PositionNeedsBothValuesAndCloseCreatesTheStore) {
    UseAddress(46);
    WriteConfig();
    ASSERT_TRUE(Store().WriteDword("x", 300));
    CreateForm();
    form->Timer1->stop();
    const QPoint chosen = form->pos();
    EXPECT_NE(chosen.x(), 300);
    form.reset();

    std::filesystem::remove(Store().Path());
    ASSERT_FALSE(Store().Exists());
    CreateForm();
    form->Timer1->stop();
    EXPECT_FALSE(form->EnableTest);
    form->move(7, 9);
    form->close();
    EXPECT_EQ(Store().ReadDword("x"), 7);
    EXPECT_EQ(Store().ReadDword("y"), 9);
}

TEST_F(PanelTest, SaveSettingsWritesTheLinkKeysAndKeepsTheRest) {
    UseAddress(47);
    WriteConfig("Title=T\r\n", "[UseNC]\r\nCH1=1\r\n");
    CreateForm();
    form->Timer1->stop();
    form->ChannelCount = 4;
    form->KeyType = 2;
    form->ClientMode = 2;
    form->PendingHost = QStringLiteral("127.0.1.99");
    form->DeviceId = "12345678901234";
    form->DevicePassword = "pw";
    form->SaveSettings();
    const std::string text = testing_support::TestSandbox::ReadFile(sandbox.Dir() / "Config.ini");
    for (const char* line : {"Channel Count=4", "Key Type=2", "Client Mode=2", "Host=127.0.1.99",
                             "Device=12345678901234", "Password=pw", "Title=T", "CH1=1"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
}

// --- cloud results ----------------------------------------------------------------------

class CloudResultTest : public PanelTest {
  protected:
    void SetUp() override {
        UseAddress(50);
        WriteConfig("Client Mode=2\r\nChannel Count=16\r\n");
        CreateForm();
        form->Timer1->stop();
    }
    enum class Message { kState, kCommand };
    void Post(Message message, std::uint32_t wParam, std::string text = {}) {
        if (message == Message::kState)
            form->OnWebStateUpdate(wParam, text);
        else
            form->OnWebCmdResponse(wParam);
    }
    QColor TitleColor() const { return form->lblTitle->palette().color(QPalette::WindowText); }
};

TEST_F(CloudResultTest, StateResultsDriveTheDisplayAndTheOnlineFlag) {
    const QColor windowText = QApplication::palette().color(QPalette::Active, QPalette::WindowText);
    const QColor grayText = QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
    Post(Message::kState, 1, "1010000000000001");
    EXPECT_EQ(form->lblState->text(), QStringLiteral("状态同步成功"));
    EXPECT_EQ(TitleColor(), windowText);
    EXPECT_TRUE(form->CloudOnline);
    EXPECT_EQ(form->ChannelState[0], 1);
    EXPECT_EQ(form->ChannelState[1], 0);
    EXPECT_EQ(form->ChannelState[15], 1);
    EXPECT_TRUE(ShowsImage(*form, 3, 1));

    struct {
        std::uint32_t wParam;
        const char16_t* status;
    } failures[] = {{2, u"模块不在线"}, {0, u"无法同步状态"}, {3, u"无法同步状态"}};
    for (const auto& failure : failures) {
        Post(Message::kState, 1, "1");
        Post(Message::kState, failure.wParam, "0000000000000000");
        EXPECT_EQ(form->lblState->text(), QString::fromUtf16(failure.status));
        EXPECT_EQ(TitleColor(), grayText);
        EXPECT_FALSE(form->CloudOnline);
        EXPECT_EQ(form->ChannelState[0], 1) << "the lamps keep the last state";
    }
    // Offline: a click hands nothing over and disables nothing.
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QTest::mouseClick(form->sbCH[1], Qt::LeftButton);
    EXPECT_TRUE(form->sbCH[1]->isEnabled());
}

TEST_F(CloudResultTest, CommandResultEnablesTheButtonsAndReportsFailures) {
    for (TChannelButton* button : form->sbCH) button->setEnabled(false);
    const SeenBox none = AnswerBox(QMessageBox::Ok, [&] { Post(Message::kCommand, 0); });
    EXPECT_FALSE(none.shown);
    for (TChannelButton* button : form->sbCH) EXPECT_TRUE(button->isEnabled());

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
        form->sbCH[15]->setEnabled(false);
        const SeenBox box =
            AnswerBox(QMessageBox::Ok, [&] { Post(Message::kCommand, failure.code); });
        EXPECT_TRUE(box.shown);
        EXPECT_EQ(box.text, QString::fromUtf16(failure.text));
        EXPECT_EQ(box.caption, QStringLiteral("relaypanel"));
        EXPECT_EQ(box.icon, QMessageBox::Information);
        EXPECT_EQ(box.buttons, QMessageBox::Ok);
        EXPECT_TRUE(form->sbCH[15]->isEnabled()) << "hidden or not, every button is enabled";
    }
}

TEST_F(PanelTest, CloudCommandDisablesItsButtonUntilItsResultArrives) {
    UseAddress(51);
    // Nobody serves the cloud at this address: every request fails at once.
    WriteConfig("Client Mode=2\r\nChannel Count=4\r\nCloud Server=" + address.toStdString() +
                ":9\r\nDevice=12345678901234\r\nPassword=123456\r\n");
    CreateForm();
    form->Timer1->stop();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form->lblState->text() == QStringLiteral("无法同步状态"); }, kWaitMs));
    EXPECT_FALSE(form->CloudOnline);
    ShowForm();
    TChannelButton* ch2 = form->sbCH[1];
    QTest::mouseClick(ch2, Qt::LeftButton);
    EXPECT_TRUE(ch2->isEnabled()) << "offline: nothing handed over";

    form->CloudOnline = true;  // as after a successful query
    const SeenBox box = AnswerBox(QMessageBox::Ok, [&] {
        QTest::mouseClick(ch2, Qt::LeftButton);
        EXPECT_FALSE(ch2->isEnabled());
        EXPECT_TRUE(form->sbCH[0]->isEnabled());
        EXPECT_TRUE(QTest::qWaitFor([&] { return ch2->isEnabled(); }, kWaitMs));
    });
    EXPECT_TRUE(box.shown);
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("操作失败, 原因是"))) << box.text.toStdString();

    const SeenBox all = AnswerBox(QMessageBox::Ok, [&] {
        form->SendAllCommand(true);
        for (TChannelButton* button : form->sbCH) EXPECT_FALSE(button->isEnabled());
        EXPECT_TRUE(QTest::qWaitFor([&] { return form->sbCH[15]->isEnabled(); }, kWaitMs));
    });
    EXPECT_TRUE(all.shown);
    for (TChannelButton* button : form->sbCH) EXPECT_TRUE(button->isEnabled());
}

}  // namespace
}  // namespace panel_test
