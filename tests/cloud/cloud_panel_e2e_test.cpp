// relaypanel's main window in cloud mode against the simulated cloud service and its relay
// bank, all in this process: the state shown, a click that switches a relay, and the
// message box of a failing service. Loopback block 5 is this file's; the window's board
// address points there although cloud mode never uses it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "panel/form1.h"
#include "panel/message_box.h"
#include "sim/cloud_service.h"
#include "sim/relay_bank.h"
#include "tests/panel/panel_fixture.h"
#include "tests/support/test_sandbox.h"

namespace {

using namespace panel;
using namespace testing_support;

constexpr int kBlock = 5;
constexpr int kWaitMs = 10000;
constexpr char kDeviceId[] = "ZM470PANEL0001";
constexpr char kPassword[] = "135790";

// Short attempts keep the failing cases quick. An accepted command must be confirmed by a
// state query well within the test's waits, so its own fallback wait is longer than those.
constexpr cloud::WebTiming kTiming{
    .requestTimeoutMs = 1000, .queryWaitMs = 2000, .confirmWaitMs = 60'000};

// Counts the moments a channel button is enabled again: the window does that when a
// command's result reaches it, and only then.
class CommandResultWatch : public QObject {
  public:
    explicit CommandResultWatch(QWidget* button) : button_(button) {
        button_->installEventFilter(this);
    }
    ~CommandResultWatch() override { button_->removeEventFilter(this); }

    int results = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange && button_->isEnabled()) ++results;
        return false;
    }

  private:
    QWidget* button_;
};

class CloudPanelE2eTest : public testing::Test {
  protected:
    void SetUp() override {
        service_.AddDevice({kDeviceId, kPassword});
        std::string error;
        ASSERT_TRUE(service_.Start(&error)) << error;
    }
    void TearDown() override {
        form_.reset();  // its workers stop before the service does
        service_.Stop();
    }

    // Creates the window in cloud mode, shows it and lets it ask for the state.
    void CreateForm(int n) {
        sandbox_.WriteFile("Config.ini",
                           "[Settings]\r\nClient Mode=2\r\nCloud Server=127.0.0.1:" +
                               std::to_string(service_.Port()) + "\r\nDevice=" + kDeviceId +
                               "\r\nPassword=" + kPassword +
                               "\r\nHost=" + testing_support::LoopbackAddress(kBlock, n) + "\r\n");
        form_ = std::make_unique<TForm1>(PanelEnvironment{
            sandbox_.Dir() / "Config.ini", settings::UserStore::PanelKey(), kTiming});
        // The window asks once a second; every tenth of a second keeps the suite quick.
        PollTimer(*form_)->setInterval(100);
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    }
    bool WaitForStatus(const QString& status) {
        return QTest::qWaitFor([&] { return StatusLine(*form_)->text() == status; }, kWaitMs);
    }
    bool WaitForSync() {
        return QTest::qWaitFor(
            [&] { return form_->cloudOnline() && StatusLine(*form_)->text() == "状态同步成功"; },
            kWaitMs);
    }
    // Every lamp in use shows the relay's state ('1' green).
    bool LampsShow(const std::string& state) const {
        for (int k = 1; k <= form_->channelCount(); ++k) {
            if (!panel_test::ShowsImage(*form_, k, state[k - 1] == '1' ? 1 : 0)) return false;
        }
        return true;
    }
    bool WaitForLamps(const std::string& state) {
        return QTest::qWaitFor([&] { return LampsShow(state); }, kWaitMs);
    }
    std::string BankState() { return bank_.State(sim::BoardClock::now()); }
    QColor TitleColour() const { return TitleLabel(*form_)->palette().color(QPalette::WindowText); }

    testing_support::TestSandbox sandbox_;
    sim::RelayBank bank_;
    std::atomic<bool> boardOnline_{true};
    sim::CloudService service_{bank_, [this] { return boardOnline_.load(); },
                               sim::CloudOptions{.address = "127.0.0.1", .port = 0}};
    std::unique_ptr<TForm1> form_;
};

TEST_F(CloudPanelE2eTest, StatusAndLampsFollowTheRelayBank) {
    bank_.Reset("1010000100000000");
    CreateForm(1);
    ASSERT_TRUE(WaitForSync()) << StatusLine(*form_)->text().toStdString();
    EXPECT_TRUE(WaitForLamps("1010000100000000"));
    EXPECT_EQ(TitleColour(), QApplication::palette().color(QPalette::Active, QPalette::WindowText));

    bank_.Reset("0101000000000000");
    EXPECT_TRUE(WaitForLamps("0101000000000000"));

    // A board away from the service: grey title, no commands, the lamps keep their state.
    boardOnline_ = false;
    ASSERT_TRUE(WaitForStatus("模块不在线"));
    EXPECT_FALSE(form_->cloudOnline());
    EXPECT_EQ(TitleColour(),
              QApplication::palette().color(QPalette::Disabled, QPalette::WindowText));
    bank_.Reset("1111111111111111");
    QTest::mouseClick(Button(*form_, 1), Qt::LeftButton);
    EXPECT_TRUE(Button(*form_, 1)->isEnabled()) << "a command went out while the board was away";
    EXPECT_TRUE(LampsShow("0101000000000000"));

    boardOnline_ = true;
    EXPECT_TRUE(WaitForSync());
    EXPECT_TRUE(WaitForLamps("1111111111111111"));
}

TEST_F(CloudPanelE2eTest, ClickSwitchesTheRelayAndHoldsTheButtonUntilTheResult) {
    CreateForm(2);
    ASSERT_TRUE(WaitForSync());
    CommandResultWatch watch(Button(*form_, 3));
    // Latching mode: the first click switches channel 3 on, the second off again.
    for (const char expected : {'1', '0'}) {
        SCOPED_TRACE(std::string("channel 3 to ") + expected);
        const int before = watch.results;
        QTest::mouseClick(Button(*form_, 3), Qt::LeftButton);
        EXPECT_FALSE(Button(*form_, 3)->isEnabled());
        EXPECT_TRUE(QTest::qWaitFor([&] { return BankState()[2] == expected; }, kWaitMs))
            << BankState();
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch.results > before; }, kWaitMs))
            << "the accepted command was never confirmed";
        EXPECT_TRUE(Button(*form_, 3)->isEnabled());
        EXPECT_TRUE(panel_test::ShowsImage(*form_, 3, expected == '1' ? 1 : 0));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    EXPECT_EQ(BankState(), "0000000000000000");
}

TEST_F(CloudPanelE2eTest, FailingServiceShowsTheReason) {
    struct Case {
        sim::CloudFault fault;
        int code;
        QString text;
    };
    const Case cases[] = {
        {sim::CloudFault::kForceCode, 4004, "操作失败, 原因是目标模块不在线 (错误代码4004)。"},
        {sim::CloudFault::kHttp500, 0, "操作失败, 原因是控制端网络操作失败 (错误代码3001)。"},
    };
    CreateForm(3);
    CommandResultWatch watch(Button(*form_, 1));
    for (const Case& failure : cases) {
        SCOPED_TRACE(failure.text.toStdString());
        service_.SetFault(sim::CloudFault::kNone);
        ASSERT_TRUE(WaitForSync());
        service_.SetFault(failure.fault, failure.code);
        const int before = watch.results;
        const panel_test::SeenBox box = panel_test::AnswerBox(QMessageBox::Ok, [&] {
            QTest::mouseClick(Button(*form_, 1), Qt::LeftButton);
            EXPECT_FALSE(Button(*form_, 1)->isEnabled());
            // The box runs inside the result's handling; this wait returns once it is closed.
            EXPECT_TRUE(QTest::qWaitFor([&] { return watch.results > before; }, kWaitMs));
        });
        EXPECT_TRUE(box.shown);
        EXPECT_EQ(box.text, failure.text);
        EXPECT_EQ(box.caption, QString::fromLatin1(panel::kApplicationTitle));
        EXPECT_EQ(box.icon, QMessageBox::Information);
        EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_TRUE(Button(*form_, 1)->isEnabled());
        EXPECT_EQ(BankState()[0], '0') << "a failed command switched the relay";
    }
}

}  // namespace
