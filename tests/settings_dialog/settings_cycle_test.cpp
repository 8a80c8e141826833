// The main window's settings cycle: the dialog opened from "设置...", filled from the
// window, and on OK the new values applied to the link, saved to Config.ini and laid out.
// Every window gets a Config.ini pointing at its own loopback address before it is built.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTranslator>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "cmdline/interface_language.h"
#include "panel/form1.h"
#include "panel/settings_dialog.h"
#include "settings/config_text.h"
#include "settings/panel_config.h"
#include "settings/profile_file.h"
#include "settings/user_store.h"
#include "sim/board_simulator.h"
#include "sim/cloud_service.h"
#include "sim/relay_bank.h"
#include "tests/settings/isolated_child.h"
#include "tests/settings_dialog/modal_driver.h"
#include "tests/support/design_layout.h"
#include "tests/support/panel_window.h"
#include "tests/support/stalled_listener.h"
#include "tests/support/test_sandbox.h"

namespace {

using dialog_testing::BoxSeen;
using dialog_testing::ModalDriver;
using namespace panel;
using namespace testing_support;
using panel::TForm2;

constexpr int kBlock = 4;
constexpr int kWaitMs = 5000;

QString Address(int n) {
    return QString::fromStdString(testing_support::LoopbackAddress(kBlock, n));
}

// Object name of the control that has the focus in window.
QString FocusName(QWidget* window) {
    return window->focusWidget() ? window->focusWidget()->objectName() : QString("<none>");
}

class SettingsCycleTest : public ::testing::Test {
  protected:
    std::filesystem::path ConfigPath() const { return configDir / "Config.ini"; }

    // Config.ini with Host = address n of this suite's block and further [Settings] lines.
    void WriteConfig(int n, const std::string& settingsKeys = {}, const std::string& rest = {}) {
        sandbox.WriteFile("app/Config.ini", "[Settings]\r\nHost=" + Address(n).toStdString() +
                                                "\r\n" + settingsKeys + rest);
    }

    // A board listening on address n.
    sim::BoardSimulator& StartBoard(int n) {
        boards.push_back(
            std::make_unique<sim::BoardSimulator>(sim::BoardOptions{QHostAddress(Address(n))}));
        QString error;
        EXPECT_TRUE(boards.back()->Start(&error)) << error.toStdString();
        return *boards.back();
    }

    void CreateForm() {
        ASSERT_TRUE(std::filesystem::exists(ConfigPath()));
        form = std::make_unique<TForm1>(
            PanelEnvironment{ConfigPath(), settings::UserStore::PanelKey(), cloud::WebTiming{}});
    }

    // Creates the window and waits until it is linked to the board at address n.
    void CreateLinkedForm(sim::BoardSimulator& board, int n) {
        CreateForm();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return StatusLine(*form)->text() == "已连接到 " + Address(n); }, kWaitMs));
        ASSERT_EQ(board.ConnectionCount(), 1);
    }

    // Runs the settings cycle: fill sets up the dialog as the operator would, then `close`
    // ends it (OK by default). Boxes that come up after it are answered into boxes.
    void RunDialog(const std::function<void(TForm2&)>& fill,
                   const std::function<void(TForm2&)>& close = Ok, int boxCount = 0) {
        ModalDriver driver;
        driver.Then([&](QWidget* modal) {
            auto* dialog = qobject_cast<TForm2*>(modal);
            if (dialog == nullptr) return ModalDriver::Unexpected(modal);
            fill(*dialog);
            close(*dialog);
        });
        boxes.assign(static_cast<size_t>(boxCount), {});
        for (BoxSeen& box : boxes) driver.AnswerBox(&box);
        form->lblConfigClick();
        EXPECT_TRUE(driver.Done());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }

    static void Ok(TForm2& dialog) { QTest::mouseClick(dialog.bbOK, Qt::LeftButton); }
    static void SetAddress(TForm2& dialog, const QString& address) {
        dialog.pcModeSel->SetActivePage(TForm2::kLanPage);
        dialog.edtAddress->setText(address);
    }

    std::string SettingsKey(const char* key) const {
        return settings::ProfileFile(ConfigPath()).ReadString("Settings", key, "<missing>");
    }
    bool TitleIsGrey() const {
        return TitleLabel(*form)->palette().color(QPalette::WindowText) ==
               QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
    }

    testing_support::TestSandbox sandbox;
    std::filesystem::path configDir = sandbox.Dir() / "app";
    std::vector<std::unique_ptr<sim::BoardSimulator>> boards;
    std::unique_ptr<TForm1> form;
    std::vector<BoxSeen> boxes;
};

TEST_F(SettingsCycleTest, NewAddressWhileLinkedDropsTheLinkAndTheNextTickConnectsThere) {
    WriteConfig(1);
    sim::BoardSimulator& oldBoard = StartBoard(1);
    sim::BoardSimulator& newBoard = StartBoard(2);
    CreateLinkedForm(oldBoard, 1);

    QString shownAddress;
    RunDialog([&](TForm2& dialog) {
        shownAddress = dialog.edtAddress->text();
        SetAddress(dialog, " \t" + Address(2) + "  ");
    });

    EXPECT_EQ(shownAddress, Address(1));
    EXPECT_EQ(form->link().PendingHost(), Address(2).toStdString());
    EXPECT_TRUE(form->link().HostChanged());
    EXPECT_EQ(SettingsKey("Host"), Address(2).toStdString());
    EXPECT_EQ(StatusLine(*form)->text(), "未连接");
    EXPECT_TRUE(TitleIsGrey());
    EXPECT_TRUE(PollTimer(*form)->isActive());
    EXPECT_NE(LinkSocket(*form)->state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(QTest::qWaitFor([&] { return oldBoard.ConnectionCount() == 0; }, kWaitMs));

    // Timer1's next tick connects to the trimmed new address.
    ASSERT_TRUE(QTest::qWaitFor([&] { return newBoard.ConnectionCount() == 1; }, kWaitMs));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return StatusLine(*form)->text() == "已连接到 " + Address(2); }, kWaitMs));
    EXPECT_EQ(oldBoard.AcceptedCount(), 1);
}

TEST_F(SettingsCycleTest, SameAddressWhileLinkedKeepsTheLink) {
    WriteConfig(3);
    sim::BoardSimulator& board = StartBoard(3);
    CreateLinkedForm(board, 3);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));

    // The operator's way in: a click on the "设置..." link.
    ModalDriver driver;
    driver.Then([](QWidget* modal) { Ok(*qobject_cast<TForm2*>(modal)); });
    QTest::mouseClick(ConfigLink(*form), Qt::LeftButton);
    ASSERT_TRUE(driver.Done());

    EXPECT_FALSE(form->link().HostChanged());
    EXPECT_EQ(StatusLine(*form)->text(), "已连接到 " + Address(3));
    EXPECT_EQ(LinkSocket(*form)->state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(PollTimer(*form)->isActive());
    // Polling goes on over the same connection.
    const size_t before = board.Commands().size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return board.Commands().size() > before; }, kWaitMs));
    EXPECT_EQ(board.Commands().back().text, "00");
    EXPECT_EQ(board.AcceptedCount(), 1);
    EXPECT_EQ(board.ConnectionCount(), 1);
}

TEST_F(SettingsCycleTest, NewAddressWhileAnAttemptIsPendingLetsTheAttemptEnd) {
    StalledListener stalled(Address(4).toStdString());
    ASSERT_TRUE(stalled.Ok());
    sim::BoardSimulator& newBoard = StartBoard(5);
    WriteConfig(4);
    CreateForm();

    bool pendingAtOk = false;
    RunDialog([&](TForm2& dialog) {
        pendingAtOk = form->link().Connecting();
        SetAddress(dialog, Address(5));
    });
    ASSERT_TRUE(pendingAtOk);

    EXPECT_EQ(StatusLine(*form)->text(), "正在终止当前连接请求");
    EXPECT_TRUE(form->link().HostChanged());
    EXPECT_TRUE(form->link().Connecting());
    EXPECT_EQ(LinkSocket(*form)->state(), QAbstractSocket::ConnectingState);
    EXPECT_EQ(form->link().Host(), Address(4).toStdString());

    // The old attempt is refused at its next retransmission; the next one goes to the new
    // address.
    stalled.Close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return newBoard.ConnectionCount() == 1; }, 3 * kWaitMs));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return StatusLine(*form)->text() == "已连接到 " + Address(5); }, kWaitMs));
}

TEST_F(SettingsCycleTest, CloudPageRefusesIncompleteCredentials) {
    WriteConfig(6, "Device=ZM470SIM000001\r\nPassword=123456\r\n");
    CreateForm();
    const std::string fileBefore = testing_support::TestSandbox::ReadFile(ConfigPath());

    ModalDriver driver;
    BoxSeen seen[3];
    auto okWith = [](QString server, QString deviceId) {
        return [server, deviceId](QWidget* modal) {
            auto* dialog = qobject_cast<TForm2*>(modal);
            dialog->pcModeSel->SetActivePage(TForm2::kCloudPage);
            dialog->edtServer->setText(server);
            dialog->edtDevId->setText(deviceId);
            QTest::mouseClick(dialog->bbOK, Qt::LeftButton);
        };
    };
    QString focused[3];  // object name of the focused control
    auto remember = [&](int i) {
        return [&, i](QWidget* modal) {
            focused[i] = FocusName(modal);
            okWith("relay.example", "ZM470SIM00000")(modal);
        };
    };
    driver.Then(okWith("   ", "ZM470SIM000001")).AnswerBox(&seen[0]);
    driver.Then([&](QWidget* modal) {
        focused[0] = FocusName(modal);
        okWith("relay.example", " ")(modal);
    });
    driver.AnswerBox(&seen[1]).Then(remember(1)).AnswerBox(&seen[2]);
    driver.Then([&](QWidget* modal) {
        focused[2] = FocusName(modal);
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    form->lblConfigClick();
    ASSERT_TRUE(driver.Done());

    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    const char* messages[] = {"请输入服务器。", "请输入模块ID。", "输入的模块ID不正确。"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].text, QString::fromUtf8(messages[i]));
        EXPECT_EQ(seen[i].title, "relaypanel");
        EXPECT_EQ(seen[i].icon, QMessageBox::Information);
        EXPECT_EQ(seen[i].parentClass, "panel::TForm2");
    }
    EXPECT_EQ(focused[0], "edtServer");
    EXPECT_EQ(focused[1], "edtDevId");
    EXPECT_EQ(focused[2], "edtDevId");
    // Escape after all that changes nothing.
    EXPECT_EQ(testing_support::TestSandbox::ReadFile(ConfigPath()), fileBefore);
    EXPECT_EQ(form->clientMode(), panel::LinkMode::kLan);
}

TEST_F(SettingsCycleTest, CloudPageDropsTheLanLinkAndTheCloudQueryBeginsAtTheNextTick) {
    sim::RelayBank bank;
    bank.Reset("0010000000000000");
    sim::CloudService cloudService(
        bank, [] { return true; }, sim::CloudOptions{Address(8).toStdString(), 0, 16, 120});
    cloudService.AddDevice({"ZM470SIM000001", "123456"});
    ASSERT_TRUE(cloudService.Start());
    const QString server = Address(8) + ":" + QString::number(cloudService.Port());

    WriteConfig(7);
    sim::BoardSimulator& board = StartBoard(7);
    CreateLinkedForm(board, 7);

    RunDialog([&](TForm2& dialog) {
        QTest::mouseClick(dialog.pcModeSel->PageButton(TForm2::kCloudPage), Qt::LeftButton);
        dialog.edtServer->clear();
        QTest::keyClicks(dialog.edtServer, server);
        dialog.edtDevId->clear();
        QTest::keyClicks(dialog.edtDevId, "zm470sim000001");  // shown and taken upper-case
        QTest::keyClicks(dialog.edtDevPwd, "123456");
    });

    EXPECT_EQ(form->clientMode(), panel::LinkMode::kCloud);
    EXPECT_EQ(StatusLine(*form)->text(), "未连接");
    EXPECT_TRUE(TitleIsGrey());
    EXPECT_TRUE(QTest::qWaitFor([&] { return board.ConnectionCount() == 0; }, kWaitMs));
    EXPECT_EQ(SettingsKey("Client Mode"), "2");
    EXPECT_EQ(SettingsKey("Cloud Server"), server.toStdString());
    EXPECT_EQ(SettingsKey("Device"), "ZM470SIM000001");
    EXPECT_EQ(SettingsKey("Password"), "123456");
    EXPECT_EQ(SettingsKey("Host"), Address(7).toStdString());

    // The controller has the new credentials: the query it makes at the next tick succeeds.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return StatusLine(*form)->text() == "状态同步成功"; }, kWaitMs));
    EXPECT_TRUE(form->cloudOnline());
    EXPECT_EQ(form->channelEnergised(3), 1);
    EXPECT_EQ(board.AcceptedCount(), 1);  // the LAN link stayed down
    form.reset();  // closes the controller's kept-alive connection before the service stops
}

TEST_F(SettingsCycleTest, CloudPageLetsALanAttemptUnderWayRunOn) {
    StalledListener stalled(Address(9).toStdString());
    ASSERT_TRUE(stalled.Ok());
    WriteConfig(9, "Device=ZM470SIM000001\r\n");
    CreateForm();

    RunDialog([&](TForm2& dialog) {
        ASSERT_TRUE(form->link().Connecting());
        dialog.pcModeSel->SetActivePage(TForm2::kCloudPage);
    });
    EXPECT_EQ(LinkSocket(*form)->state(), QAbstractSocket::ConnectingState);
    EXPECT_EQ(StatusLine(*form)->text(), "未连接");

    // The attempt succeeds late: the window closes that connection at once and leaves the
    // status line alone.
    PollTimer(*form)->stop();
    stalled.AcceptFiller();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->link().Connecting(); }, 3 * kWaitMs));
    EXPECT_EQ(LinkSocket(*form)->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(StatusLine(*form)->text(), "未连接");
}

TEST_F(SettingsCycleTest, BackToLanReconnectsAndClearsCloudOnline) {
    // Cloud mode without a device ID: the controller makes no request at all.
    WriteConfig(10, "Client Mode=2\r\n");
    sim::BoardSimulator& board = StartBoard(10);
    CreateForm();
    form->OnWebResult(cloud::StateUpdate{cloud::StateResult::kSynchronised, "00000000"});
    ASSERT_TRUE(form->cloudOnline());

    int shownPage = -1;
    RunDialog([&](TForm2& dialog) {
        shownPage = dialog.pcModeSel->ActivePage();
        QTest::mouseClick(dialog.pcModeSel->PageButton(TForm2::kLanPage), Qt::LeftButton);
    });

    EXPECT_EQ(shownPage, TForm2::kCloudPage);
    EXPECT_EQ(form->clientMode(), panel::LinkMode::kLan);
    EXPECT_FALSE(form->cloudOnline());
    EXPECT_FALSE(form->link().HostChanged());
    EXPECT_EQ(SettingsKey("Client Mode"), "1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return board.ConnectionCount() == 1; }, kWaitMs));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return StatusLine(*form)->text() == "已连接到 " + Address(10); }, kWaitMs));
}

TEST_F(SettingsCycleTest, KeyTypeOutOfRangeRoundTrips) {
    const struct {
        const char* stored;
        int shown;
        const char* saved;
    } cases[] = {{"5", 2, "2"}, {"-1", -1, "-1"}, {"-4", -1, "-1"}, {"1", 1, "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        WriteConfig(11, std::string("Key Type=") + c.stored + "\r\n");
        CreateForm();
        int shown = -2;
        RunDialog([&](TForm2& dialog) { shown = dialog.rgKeyMode->ItemIndex(); });
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(SettingsKey("Key Type"), c.saved);
        EXPECT_EQ(static_cast<int>(form->keyType()), std::stoi(c.saved));
        form.reset();
    }
}

TEST_F(SettingsCycleTest, ChannelCountChangeLaysOutAgain) {
    WriteConfig(12, "Channel Count=8\r\n");
    CreateForm();
    int shown = -2;
    RunDialog([&](TForm2& dialog) {
        shown = dialog.cbChNum->currentIndex();
        dialog.cbChNum->setCurrentIndex(dialog.cbChNum->findText("4"));
    });
    EXPECT_EQ(shown, 3);  // "8"
    EXPECT_EQ(form->channelCount(), 4);
    EXPECT_EQ(SettingsKey("Channel Count"), "4");
    const DesignLayout fourChannels = DesignLayoutFor(4);
    EXPECT_EQ(form->width(), fourChannels.Width());
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Button(*form, n)->isVisibleTo(form.get()), n <= fourChannels.shown);
        if (n <= fourChannels.shown) {
            EXPECT_EQ(Button(*form, n)->x(), fourChannels.lefts[static_cast<std::size_t>(n - 1)]);
        }
    }

    // A hand-edited count the list does not offer: nothing selected, the count stays.
    form.reset();
    WriteConfig(12, "Channel Count=3\r\n");
    CreateForm();
    RunDialog([&](TForm2& dialog) { shown = dialog.cbChNum->currentIndex(); });
    EXPECT_EQ(shown, -1);
    EXPECT_EQ(form->channelCount(), 3);
    EXPECT_EQ(SettingsKey("Channel Count"), "3");
}

TEST_F(SettingsCycleTest, SaveKeepsEveryOtherLineByteForByte) {
    // Hand-edited lines, GBK texts (also in a key the dialog shows and writes back), odd
    // spacing, and a password longer than the dialog lets one type: all survive a save that
    // changes only the channel count.
    const std::string head = "; relay cabinet 2\r\n[Settings]\r\nTitle=\xb2\xe2\xca\xd4  \r\n";
    const std::string linkKeys =
        "Key Type=1\r\nClient Mode=1\r\nHost=" + Address(13).toStdString() +
        "\r\nCloud Server=relay.example\r\nDevice=\xb2\xe2"
        "ABC\r\n"
        "Password=abcdefgh\r\nBatch Operation=0\r\n";
    const std::string tail =
        "\r\n[Channels]\r\nCH1=\xc3\xc5\xb5\xc6\r\n  CH2 = pump \r\n[UseNC]\r\nCH3=1\r\n"
        "[TurnOnParam]\r\nCH1=:5\r\n";
    sandbox.WriteFile("app/Config.ini", head + "Channel Count=8\r\n" + linkKeys + tail);
    CreateForm();

    RunDialog(
        [&](TForm2& dialog) { dialog.cbChNum->setCurrentIndex(dialog.cbChNum->findText("16")); });

    EXPECT_EQ(testing_support::TestSandbox::ReadFile(ConfigPath()),
              head + "Channel Count=16\r\n" + linkKeys + tail);
}

TEST_F(SettingsCycleTest, CancelEscapeAndCloseBoxChangeNothingButStopTheTestCycle) {
    ASSERT_TRUE(settings::UserStore::PanelKey().WriteDword("Enable Test", 1));
    WriteConfig(14, "Channel Count=8\r\n");
    sim::BoardSimulator& board = StartBoard(14);
    CreateLinkedForm(board, 14);
    const std::string fileBefore = testing_support::TestSandbox::ReadFile(ConfigPath());

    const std::pair<const char*, std::function<void(TForm2&)>> ways[] = {
        {"cancel", [](TForm2& d) { QTest::mouseClick(d.bbCancel, Qt::LeftButton); }},
        {"escape", [](TForm2& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"close box", [](TForm2& d) { d.close(); }},
    };
    for (const auto& [name, dismiss] : ways) {
        SCOPED_TRACE(name);
        form->FormKeyDown(Qt::Key_T, Qt::ControlModifier);
        ASSERT_TRUE(TestTimer(*form)->isActive());
        TitleLabel(*form)->setVisible(false);  // mid-blink

        RunDialog(
            [&](TForm2& dialog) {
                EXPECT_FALSE(TestTimer(*form)->isActive());
                SetAddress(dialog, Address(15));
                dialog.cbChNum->setCurrentIndex(0);
                dialog.rgKeyMode->SetItemIndex(2);
            },
            dismiss);

        EXPECT_FALSE(TestTimer(*form)->isActive());
        EXPECT_TRUE(TitleLabel(*form)->isVisibleTo(form.get()));
        EXPECT_TRUE(PollTimer(*form)->isActive());
        EXPECT_EQ(form->channelCount(), 8);
        EXPECT_EQ(static_cast<int>(form->keyType()), 0);
        EXPECT_EQ(form->link().PendingHost(), Address(14).toStdString());
        EXPECT_FALSE(form->link().HostChanged());
        EXPECT_EQ(LinkSocket(*form)->state(), QAbstractSocket::ConnectedState);
        EXPECT_EQ(testing_support::TestSandbox::ReadFile(ConfigPath()), fileBefore);
    }
    EXPECT_EQ(board.AcceptedCount(), 1);
}

TEST_F(SettingsCycleTest, FailedSaveIsReportedAndTheProgramGoesOn) {
    WriteConfig(16, "Channel Count=8\r\n");
    sim::BoardSimulator& board = StartBoard(16);
    CreateLinkedForm(board, 16);
    // The folder of Config.ini is replaced by a plain file: no write can succeed there,
    // whoever runs the test.
    std::filesystem::remove_all(configDir);
    sandbox.WriteFile("app", "not a folder");

    RunDialog(
        [&](TForm2& dialog) { dialog.cbChNum->setCurrentIndex(dialog.cbChNum->findText("2")); }, Ok,
        1);

    EXPECT_EQ(boxes[0].text, QString::fromStdString("Unable to write to " + ConfigPath().string()));
    EXPECT_EQ(boxes[0].title, "relaypanel");
    EXPECT_EQ(boxes[0].parent, form.get());
    // The new values are in force and the window goes on with them.
    EXPECT_EQ(form->channelCount(), 2);
    EXPECT_EQ(Button(*form, 2)->x(), 288);
    EXPECT_FALSE(Button(*form, 3)->isVisibleTo(form.get()));
    EXPECT_TRUE(PollTimer(*form)->isActive());
    const size_t before = board.Commands().size();
    EXPECT_TRUE(QTest::qWaitFor([&] { return board.Commands().size() > before; }, kWaitMs));
}

TEST_F(SettingsCycleTest, PastedLineBreakInThePasswordStoresAllSevenKeys) {
    WriteConfig(17, "Client Mode=1\r\nDevice=OLDID000000000\r\nPassword=old\r\n");
    CreateForm();

    RunDialog([&](TForm2& dialog) {
        dialog.pcModeSel->SetActivePage(TForm2::kCloudPage);
        dialog.edtServer->setText("relay.example");
        dialog.edtDevId->setText("ZM470SIM000001");
        dialog.edtDevPwd->clear();
        dialog.edtDevPwd->insert("12\n34");
        dialog.cbChNum->setCurrentIndex(dialog.cbChNum->findText("4"));
    });

    EXPECT_EQ(SettingsKey("Channel Count"), "4");
    EXPECT_EQ(SettingsKey("Client Mode"), "2");
    EXPECT_EQ(SettingsKey("Host"), Address(17).toStdString());
    EXPECT_EQ(SettingsKey("Cloud Server"), "relay.example");
    EXPECT_EQ(SettingsKey("Device"), "ZM470SIM000001");
    EXPECT_EQ(SettingsKey("Password"), "1234");
}

TEST_F(SettingsCycleTest, GbkFileKeepsItsEncodingForShownAndChangedTexts) {
    // "投影" in GBK is also valid UTF-8 ("ͶӰ"); the title shows the file is GBK.
    WriteConfig(18, "Title=\xBC\xCC\xB5\xE7\xC6\xF7\r\nCloud Server=relay.example\r\n",
                "[Channels]\r\nCH1=\xCD\xB6\xD3\xB0\r\n");
    CreateForm();
    EXPECT_EQ(Caption(*form, 1)->text(), QString::fromUtf8("投影"));
    EXPECT_EQ(TitleLabel(*form)->text(), QString::fromUtf8("继电器"));

    RunDialog([&](TForm2& dialog) { dialog.edtServer->setText(QString::fromUtf8("云.example")); });

    // The changed text is stored in GBK ("云" is D4 C6), the file's other bytes as they were.
    EXPECT_EQ(SettingsKey("Cloud Server"), "\xD4\xC6.example");
    const settings::PanelConfig stored = settings::LoadPanelConfig(ConfigPath());
    EXPECT_EQ(stored.encoding, settings::TextEncoding::kGbk);
    EXPECT_EQ(settings::DecodeConfigText(stored.channelNames[0], stored.encoding),
              QString::fromUtf8("投影"));
}

TEST_F(SettingsCycleTest, FirstSaveOfANewUserCreatesThePerUserFolderAndFile) {
    // The per-user Config.ini of a fresh XDG_CONFIG_HOME. The window starts on a file that
    // names this test's board; then the whole folder goes, as for a user who never saved.
    const std::filesystem::path xdg = sandbox.Dir() / "xdg";
    configDir = settings::UserConfigFolder();
    ASSERT_EQ(configDir, xdg / "Quorvane");
    sandbox.WriteFile("xdg/Quorvane/Config.ini",
                      "[Settings]\r\nHost=" + Address(20).toStdString() + "\r\n");
    CreateForm();
    std::filesystem::remove_all(xdg);

    RunDialog([&](TForm2& dialog) { SetAddress(dialog, Address(21)); });

    EXPECT_EQ(SettingsKey("Host"), Address(21).toStdString());
    for (const auto& folder : {xdg, configDir})
        EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms(0700))
            << folder;
}

// Clears the DAC override capabilities of the calling thread while it lives, so permission
// bits bind the test's thread (root) as they bind an operator; the rest of the process keeps
// its rights.
class ThreadWithoutFileOverride {
  public:
    ThreadWithoutFileOverride() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        active_ = syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~ThreadWithoutFileOverride() {
        if (active_) syscall(SYS_capset, &header_, saved_);
    }
    bool Active() const { return active_; }

  private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2] = {};
    bool active_ = false;
};

// While it lives, every socket of the process connects through a SOCKS5 proxy stand-in on a
// loopback address that accepts and never answers: a window on the built-in settings
// attempts its link there, not at the built-in board address.
class LoopbackProxy {
  public:
    explicit LoopbackProxy(int n) {
        EXPECT_TRUE(server_.listen(QHostAddress(Address(n)), kPort))
            << server_.errorString().toStdString();
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(&server_);
                ++connections_;
            }
        });
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::Socks5Proxy, Address(n), kPort));
    }
    ~LoopbackProxy() { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }
    int Connections() const { return connections_; }

  private:
    static constexpr quint16 kPort = 1080;
    QTcpServer server_;
    int connections_ = 0;
};

TEST_F(SettingsCycleTest, UnreadableConfigIsReportedOnceAtStart) {
    WriteConfig(22);
    std::filesystem::permissions(ConfigPath(), std::filesystem::perms::none);
    const LoopbackProxy proxy(23);
    ModalDriver driver;
    boxes.assign(1, {});
    driver.AnswerBox(&boxes[0]);
    {
        const ThreadWithoutFileOverride unprivileged;
        if (!unprivileged.Active()) GTEST_SKIP() << "capabilities cannot be changed here";
        CreateForm();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.Done(); }, kWaitMs));
    EXPECT_EQ(boxes[0].text, QString::fromStdString("Unable to read " + ConfigPath().string()));
    EXPECT_EQ(boxes[0].title, "relaypanel");
    EXPECT_EQ(boxes[0].parent, form.get());
    // The window goes on with the built-in settings (its link attempt reached the proxy),
    // and its polling shows no further box.
    EXPECT_EQ(form->channelCount(), 8);
    EXPECT_TRUE(QTest::qWaitFor([&] { return proxy.Connections() > 0; }, kWaitMs));
    QSignalSpy ticks(PollTimer(*form), &QTimer::timeout);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks.count() >= 2; }, kWaitMs));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    form.reset();
}

// A full disk of 64 KiB on a folder, seen by the test's thread only: it enters a mount
// namespace of its own for the test and leaves it after. Needs root (a threaded process
// cannot enter a user namespace).
class FullDiskOnThisThread {
  public:
    explicit FullDiskOnThisThread(const std::filesystem::path& folder)
        : original_(open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC)) {
        std::filesystem::create_directories(folder);
        failure_ =
            getuid() != 0 ? "needs root" : isolated_child::MountSmallDisk(folder, kDiskBytes);
    }
    ~FullDiskOnThisThread() {
        if (original_ >= 0) {
            setns(original_, CLONE_NEWNS);  // the private namespace and its disk go
            close(original_);
        }
    }

    // Empty when the disk is there, else why not.
    const std::string& Failure() const { return failure_; }

  private:
    static constexpr std::size_t kDiskBytes = 64 * 1024;
    int original_;
    std::string failure_;
};

TEST_F(SettingsCycleTest, SaveOnAFullDiskIsReportedAndTheOldFileStaysWhole) {
    const FullDiskOnThisThread disk(configDir);
    if (!disk.Failure().empty()) GTEST_SKIP() << disk.Failure();
    WriteConfig(19, "Channel Count=8\r\n");
    const std::string before = testing_support::TestSandbox::ReadFile(ConfigPath());
    sim::BoardSimulator& board = StartBoard(19);
    CreateLinkedForm(board, 19);
    isolated_child::FillDisk(configDir);

    RunDialog(
        [&](TForm2& dialog) { dialog.cbChNum->setCurrentIndex(dialog.cbChNum->findText("2")); }, Ok,
        1);

    EXPECT_EQ(boxes[0].text, QString::fromStdString("Unable to write to " + ConfigPath().string()));
    EXPECT_EQ(testing_support::TestSandbox::ReadFile(ConfigPath()), before);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(configDir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Config.ini", "filler"}));
    // The program goes on with the new values.
    EXPECT_EQ(form->channelCount(), 2);
    EXPECT_TRUE(PollTimer(*form)->isActive());
    const size_t polls = board.Commands().size();
    EXPECT_TRUE(QTest::qWaitFor([&] { return board.Commands().size() > polls; }, kWaitMs));
}

}  // namespace

namespace {

// The English interface changes what the operator reads, never what goes on the wire or
// into Config.ini: the same session in both languages sends the same bytes and stores the
// same file.
TEST_F(SettingsCycleTest, EnglishInterfaceShowsEnglishButSendsAndStoresTheSameBytes) {
    struct Session {
        QString title;
        QString status;
        QString dialogTitle;
        std::vector<std::string> commands;
        std::string config;
    };
    const auto run = [&](int n, cmdline::InterfaceLanguage language) {
        QTranslator translator;
        EXPECT_TRUE(
            cmdline::InstallTranslation(QStringLiteral("relaypanel"), language, translator));
        Session session;
        WriteConfig(n, "Channel Count=4\r\n");
        sim::BoardSimulator& board = StartBoard(n);
        CreateForm();
        EXPECT_TRUE(QTest::qWaitFor([&] { return board.ConnectionCount() == 1; }, kWaitMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !board.Commands().empty(); }, kWaitMs));
        // A click toggles what the board reported: it waits for the first report.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return form->channelState(2) != boardlink::RelayState::kUnknown; }, kWaitMs));
        PollTimer(*form)->stop();
        session.title = TitleLabel(*form)->text();
        session.status = StatusLine(*form)->text();
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        QTest::mouseClick(Button(*form, 2), Qt::LeftButton);
        form->Timer1Timer();
        EXPECT_TRUE(QTest::qWaitFor([&] { return board.Commands().size() >= 3; }, kWaitMs));
        RunDialog([&](TForm2& dialog) {
            session.dialogTitle = dialog.windowTitle();
            dialog.pcModeSel->SetActivePage(TForm2::kCloudPage);
            dialog.edtServer->setText("relay.example");
            dialog.edtDevId->setText("ZM470SIM000001");
            dialog.edtDevPwd->setText("654321");
            dialog.rgKeyMode->SetItemIndex(1);
        });
        for (const auto& command : board.Commands()) session.commands.push_back(command.text);
        session.config = testing_support::TestSandbox::ReadFile(ConfigPath());
        form.reset();
        boards.clear();
        return session;
    };
    const Session chinese = run(30, cmdline::InterfaceLanguage::kChinese);
    const Session english = run(30, cmdline::InterfaceLanguage::kEnglish);

    EXPECT_EQ(chinese.title, QStringLiteral("ZM-470 网络实时控制器"));
    EXPECT_EQ(english.title, QStringLiteral("ZM-470 Relay Controller"));
    EXPECT_EQ(english.status, QStringLiteral("Connected to ") + Address(30));
    EXPECT_EQ(chinese.dialogTitle, QStringLiteral("设置"));
    EXPECT_EQ(english.dialogTitle, QStringLiteral("Settings"));
    EXPECT_EQ(english.commands, chinese.commands);
    EXPECT_EQ(english.commands, (std::vector<std::string>{"00", "12", "00"}));
    EXPECT_EQ(english.config, chinese.config);
}

// Every reason text the cloud gives for a result code has its English words.
TEST(EnglishInterface, TranslatesEveryCloudReason) {
    QTranslator translator;
    ASSERT_TRUE(cmdline::InstallTranslation(QStringLiteral("relaypanel"),
                                            cmdline::InterfaceLanguage::kEnglish, translator));
    for (std::uint32_t code : {3001u, 3002u, 4001u, 4002u, 4003u, 4004u, 4005u}) {
        const std::string reason = cloud::TWebController::ErrorText(code);
        ASSERT_FALSE(reason.empty()) << code;
        const QString english =
            QCoreApplication::translate("cloud::TWebController", reason.c_str());
        EXPECT_NE(english, QString::fromStdString(reason)) << code;
        EXPECT_FALSE(english.isEmpty()) << code;
    }
}

}  // namespace
