// TForm2 on its own: controls, input limits, validation messages and how it closes.
#include "panel/settings_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

#include "tests/settings_dialog/modal_driver.h"

namespace {

using dialog_testing::BoxSeen;
using dialog_testing::ModalDriver;
using panel::TForm2;

// Upper bound in milliseconds for every wait on a condition below. A wait that reaches it returns
// false, so the check fails instead of hanging the run.
constexpr int kWaitMs = 5000;

// Each test gets a fresh TForm2, shown before the test body runs and destroyed with the fixture.
// No state carries over between tests.
class SettingsDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dialog.show();
        // Visibility, focus and mouse-click checks need a window that is really on screen. The
        // ASSERT ends the test at once if the window never appears.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }

    // Clicks OK and answers the one message box that is expected to appear.
    BoxSeen ClickOkExpectingBox() {
        BoxSeen seen;
        ModalDriver driver;
        driver.AnswerBox(&seen);
        // A message box opened from the OK handler would not return until answered, so a direct
        // click would stall here. Queuing the click lets it run inside qWaitFor's event loop after
        // the driver is already armed.
        QTimer::singleShot(0, &dialog, [this] { QTest::mouseClick(dialog.bbOK, Qt::LeftButton); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return driver.Done(); }, kWaitMs));
        // Flushes events left over from closing the box, so the caller's checks on focus and field
        // text see the state after the box is gone.
        QCoreApplication::processEvents();
        return seen;
    }

    // A null parent makes the dialog a top-level window whose lifetime is that of the fixture
    // object.
    TForm2 dialog{nullptr};
};

// A screen reader names every field by its label; the channel-count list also says its
// count as its value, and its list opens from its action.
TEST_F(SettingsDialogTest, EveryFieldIsNamedByItsLabel) {
    // The list starts with no selection (index -1). Choosing "8" first gives the combo box a value
    // to report through accessibility.
    dialog.cbChNum->setCurrentIndex(dialog.cbChNum->findText("8"));
    const struct {
        QWidget* field;
        QString name;
    } fields[] = {
        {dialog.edtAddress, "模块地址"}, {dialog.edtServer, "服务器"}, {dialog.edtDevId, "模块ID"},
        {dialog.edtDevPwd, "密码"},      {dialog.cbChNum, "通道数量"},
    };
    for (const auto& f : fields) {
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(f.field);
        ASSERT_NE(control, nullptr);
        // Streaming the expected name marks which field failed inside the loop.
        EXPECT_EQ(control->text(QAccessible::Name), f.name) << f.name.toStdString();
    }
    QAccessibleInterface* count = QAccessible::queryAccessibleInterface(dialog.cbChNum);
    EXPECT_EQ(count->role(), QAccessible::ComboBox);
    EXPECT_EQ(count->text(QAccessible::Value), "8");
    ASSERT_NE(count->actionInterface(), nullptr);
    // The accessible show-menu action must open the real popup list. The wait allows for the popup
    // appearing after the call returns.
    count->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.cbChNum->view()->isVisible(); }, kWaitMs));
    EXPECT_TRUE(count->state().expanded);
    // Closes the popup again so the dialog is not left with an open list at teardown.
    dialog.cbChNum->hidePopup();
}

TEST_F(SettingsDialogTest, BuiltInLookAndContents) {
    EXPECT_EQ(dialog.windowTitle(), "设置");
    // The dialog has this exact size in pixels when first shown.
    EXPECT_EQ(dialog.size(), QSize(244, 304));
    // The title bar offers closing only, with no minimise or maximise button.
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);

    // The LAN page is the active one when the dialog opens.
    EXPECT_EQ(dialog.pcModeSel->ActivePage(), TForm2::kLanPage);
    EXPECT_EQ(dialog.pcModeSel->PageButton(0)->text(), "局域网");
    EXPECT_EQ(dialog.pcModeSel->PageButton(1)->text(), "云遥控");
    // Each page icon is rendered at 16×16 and its pixels with non-zero alpha are counted. More
    // than 40 of the 256 pixels must be painted, or the icon counts as blank.
    for (int page = 0; page < 2; ++page) {
        const QIcon icon = dialog.pcModeSel->PageButton(page)->icon();
        ASSERT_FALSE(icon.isNull());
        const QImage image = icon.pixmap(16, 16).toImage();
        EXPECT_EQ(image.size(), QSize(16, 16));
        int painted = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) painted += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        EXPECT_GT(painted, 40) << "page " << page << " icon is nearly blank";
    }

    QStringList labels;
    // findChildren searches recursively, so labels on the hidden page are collected too.
    for (QLabel* label : dialog.findChildren<QLabel*>()) labels << label->text();
    for (const char* text : {"模块地址", "服务器", "模块ID", "密码", "通道数量"})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text;
    EXPECT_EQ(dialog.rgKeyMode->title(), "按键方式");
    EXPECT_EQ(dialog.rgKeyMode->Item(0)->text(), "自锁");
    EXPECT_EQ(dialog.rgKeyMode->Item(1)->text(), "点动");
    EXPECT_EQ(dialog.rgKeyMode->Item(2)->text(), "按钮");

    // Not editable, so only the five listed counts can be chosen.
    EXPECT_FALSE(dialog.cbChNum->isEditable());
    QStringList counts;
    for (int i = 0; i < dialog.cbChNum->count(); ++i) counts << dialog.cbChNum->itemText(i);
    EXPECT_EQ(counts, QStringList({"1", "2", "4", "8", "16"}));
    EXPECT_EQ(dialog.cbChNum->currentIndex(), -1);

    EXPECT_EQ(dialog.edtServer->text(), "127.0.0.1:6724");
    EXPECT_EQ(dialog.bbOK->text(), "确定");
    // As the default button, OK is triggered by Enter in a field, as tested further down.
    EXPECT_TRUE(dialog.bbOK->isDefault());
    EXPECT_EQ(dialog.bbCancel->text(), "取消");
}

TEST_F(SettingsDialogTest, PageButtonsSwitchPages) {
    QTest::mouseClick(dialog.pcModeSel->PageButton(1), Qt::LeftButton);
    EXPECT_EQ(dialog.pcModeSel->ActivePage(), TForm2::kCloudPage);
    // Only the active page's fields are visible. The server field is on the cloud page and the
    // address field on the LAN page.
    EXPECT_TRUE(dialog.edtDevId->isVisible());
    EXPECT_FALSE(dialog.edtAddress->isVisible());

    QTest::mouseClick(dialog.pcModeSel->PageButton(0), Qt::LeftButton);
    EXPECT_EQ(dialog.pcModeSel->ActivePage(), TForm2::kLanPage);
    EXPECT_TRUE(dialog.edtAddress->isVisible());
    EXPECT_TRUE(dialog.pcModeSel->PageButton(0)->isChecked());
    EXPECT_FALSE(dialog.pcModeSel->PageButton(1)->isChecked());

    // Switching the page from code also moves the checked state to that page's button.
    dialog.pcModeSel->SetActivePage(TForm2::kCloudPage);
    EXPECT_TRUE(dialog.edtServer->isVisible());
    EXPECT_TRUE(dialog.pcModeSel->PageButton(1)->isChecked());
}

// One row per input that OK must refuse with a message box. page is what SetActivePage receives: 0
// for the address rows, 1 for the server and device ID rows.
struct RefusedInput {
    const char* name;
    int page;
    QString server, deviceId, address;
    QString message;
    // Pointer to the line edit that must hold the focus after the box closes and whose text is
    // compared with fieldAfter.
    QLineEdit* TForm2::*field;
    QString fieldAfter;  // the trimmed text written back
};

TEST_F(SettingsDialogTest, RefusedInputNamesTheFieldAndStaysOpen) {
    // The "\x01" literal is split off because a hex escape would otherwise swallow the following
    // hex letters A to F. That row trims to ABCDEFGHIJKLM, 13 characters, one short of the 14 an
    // ID needs.
    const RefusedInput cases[] = {
        {"blank server", 1, " \t ", "ABCDEFGHIJKLMN", "", "请输入服务器。", &TForm2::edtServer, ""},
        {"empty device id", 1, " relay.example ", "", "127.0.4.1", "请输入模块ID。",
         &TForm2::edtDevId, ""},
        {"13-character device id", 1, "relay.example",
         "\x01"
         "ABCDEFGHIJKLM ",
         "", "输入的模块ID不正确。", &TForm2::edtDevId, "ABCDEFGHIJKLM"},
        // Fourteen characters, one of them full width: more than the 14 bytes an ID has.
        {"full-width character in the id", 1, "relay.example", "ABCDEFGHIJKLM１", "",
         "输入的模块ID不正确。", &TForm2::edtDevId, "ABCDEFGHIJKLM１"},
        {"blank address", 0, "", "", " \r\n ", "请输入模块地址。", &TForm2::edtAddress, ""},
        {"address with a blank", 0, "", "", "relay board", "模块地址不正确。", &TForm2::edtAddress,
         "relay board"},
        {"number above 255", 0, "", "", "300.1.2.3", "模块地址不正确。", &TForm2::edtAddress,
         "300.1.2.3"},
        {"address with a port", 0, "", "", "127.0.0.9:6722", "模块地址不正确。",
         &TForm2::edtAddress, "127.0.0.9:6722"},
        {"web address", 0, "", "", "http://127.0.0.9/", "模块地址不正确。", &TForm2::edtAddress,
         "http://127.0.0.9/"},
        {"empty label", 0, "", "", "a..b", "模块地址不正确。", &TForm2::edtAddress, "a..b"},
    };
    for (const RefusedInput& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting the result first stops an Accepted left from earlier in the loop from passing
        // the check at the end. Refused input never closes the dialog, so the cases run on one
        // open window.
        dialog.setResult(QDialog::Rejected);
        dialog.pcModeSel->SetActivePage(c.page);
        dialog.edtServer->setText(c.server);
        dialog.edtDevId->setText(c.deviceId);
        dialog.edtAddress->setText(c.address);

        const BoxSeen box = ClickOkExpectingBox();

        EXPECT_EQ(box.text, c.message);
        EXPECT_EQ(box.title, "relaypanel");
        EXPECT_EQ(box.icon, QMessageBox::Information);
        EXPECT_EQ(box.buttons, QMessageBox::Ok);
        EXPECT_EQ(box.parent, &dialog);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        // After the box is answered, the focus goes back to the field that was refused.
        EXPECT_EQ(dialog.focusWidget(), dialog.*c.field);
        // The trimmed text is written back even though the input was refused.
        EXPECT_EQ((dialog.*c.field)->text(), c.fieldAfter);
    }
}

struct AcceptedInput {
    const char* name;
    int page;
    QString server, deviceId, address;
    QString serverAfter, deviceIdAfter, addressAfter;
};

TEST_F(SettingsDialogTest, AcceptedInputIsTrimmedInPlace) {
    const AcceptedInput cases[] = {
        // The password and the address are not looked at on the cloud page.
        {"cloud", 1, "\t relay.example\n", "ABCDEFGHIJKLMN", "", "relay.example", "ABCDEFGHIJKLMN",
         ""},
        // Nor the cloud fields on the LAN page; they stay as they stand.
        {"lan", 0, "  ", "", "  127.0.4.1 \x02", "  ", "", "127.0.4.1"},
        {"lan host name", 0, "", "", "\u3000board.local\u00a0", "", "", "board.local"},
    };
    for (const AcceptedInput& c : cases) {
        SCOPED_TRACE(c.name);
        // Shown again because each accepted case hides the dialog.
        dialog.show();
        dialog.setResult(QDialog::Rejected);
        dialog.pcModeSel->SetActivePage(c.page);
        dialog.edtServer->setText(c.server);
        dialog.edtDevId->setText(c.deviceId);
        dialog.edtAddress->setText(c.address);
        // Clearing the password shows that an empty password does not block acceptance.
        dialog.edtDevPwd->clear();
        BoxSeen unexpected;
        ModalDriver driver;
        // The driver stays armed to catch any box. If one appears it is answered so the click
        // returns, and its text makes the check below fail.
        driver.AnswerBox(&unexpected);

        // A direct click is fine here, since no box is expected to block it.
        QTest::mouseClick(dialog.bbOK, Qt::LeftButton);

        EXPECT_EQ(unexpected.text, "");
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.edtServer->text(), c.serverAfter);
        EXPECT_EQ(dialog.edtDevId->text(), c.deviceIdAfter);
        EXPECT_EQ(dialog.edtAddress->text(), c.addressAfter);
    }
}

TEST_F(SettingsDialogTest, TypingIsLimitedAndCaseForced) {
    dialog.pcModeSel->SetActivePage(TForm2::kCloudPage);
    dialog.edtServer->clear();
    QTest::keyClicks(dialog.edtServer, "Relay.Example.COM/ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // Server input is lowercased and capped at 30 characters: "relay.example.com/" is 18, plus 12
    // letters makes 30.
    EXPECT_EQ(dialog.edtServer->text(), "relay.example.com/abcdefghijkl");

    QTest::keyClicks(dialog.edtDevId, "ab12cd34ef56ghIJKL");
    // The device ID is uppercased and capped at 14 characters, so typing stops after "gh".
    EXPECT_EQ(dialog.edtDevId->text(), "AB12CD34EF56GH");

    // Pasted text is forced too.
    dialog.edtDevId->clear();
    // insert() goes the way pasted text does, and the upper-casing applies there too.
    dialog.edtDevId->insert("xyz");
    EXPECT_EQ(dialog.edtDevId->text(), "XYZ");

    QTest::keyClicks(dialog.edtDevPwd, "Secret99");
    // The password keeps its case but is capped at 6 characters, and it is shown as asterisks.
    EXPECT_EQ(dialog.edtDevPwd->text(), "Secret");
    EXPECT_EQ(dialog.edtDevPwd->displayText(), "******");

    QTest::keyClicks(dialog.edtAddress, QString(200, 'a'));
    // All 200 typed characters stay, so the address has no cap at this length.
    EXPECT_EQ(dialog.edtAddress->text().size(), 200);
}

TEST_F(SettingsDialogTest, FieldsDropLineBreaksAndControlCharacters) {
    // Besides ASCII controls, the list covers CR LF as a pair and the next-line, line-separator
    // and paragraph-separator characters.
    const QString controls[] = {"\n", "\r\n", "\t", "\x01", "\x7f", "\u0085", "\u2028", "\u2029"};
    for (QLineEdit* field :
         {dialog.edtAddress, dialog.edtServer, dialog.edtDevId, dialog.edtDevPwd})
        for (const QString& control : controls) {
            SCOPED_TRACE(field->objectName().toStdString() + " " +
                         control.toUtf8().toPercentEncoding().toStdString());
            // Set by the program, as a stored value is shown.
            dialog.ShowStoredText(field, "1" + control + "2");
            EXPECT_EQ(field->text(), "12");
            // Pasted between the two characters: the cursor stays behind the pasted text.
            field->setCursorPosition(1);
            field->insert("A" + control + "B");
            EXPECT_EQ(field->text().toUpper(), "1AB2");
            // With "\r\n", "A\r\nB" is four characters. Only A and B are kept, so the cursor goes
            // from 1 to 3, not 5.
            EXPECT_EQ(field->cursorPosition(), 3);
        }
    // Typed.
    dialog.edtDevPwd->clear();
    // Key clicks send a real Tab key event. The tab does not reach the password, and the following
    // "c" still does.
    QTest::keyClicks(dialog.edtDevPwd, "ab\tc");
    EXPECT_EQ(dialog.edtDevPwd->text(), "abc");
}

TEST_F(SettingsDialogTest, KeyModeShowsStoredValues) {
    const struct {
        int stored;
        int shown;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {5, 2}, {3, 2}, {-1, -1}, {-7, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Checking item 1 first proves each case clears the old check, for example -1 must uncheck
        // item 1.
        dialog.rgKeyMode->SetItemIndex(1);  // a different item checked before
        dialog.rgKeyMode->SetItemIndex(c.stored);
        EXPECT_EQ(dialog.rgKeyMode->ItemIndex(), c.shown);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(dialog.rgKeyMode->Item(i)->isChecked(), i == c.shown);
    }
    // The operator can still pick an item after none was selected.
    QTest::mouseClick(dialog.rgKeyMode->Item(0), Qt::LeftButton);
    EXPECT_EQ(dialog.rgKeyMode->ItemIndex(), 0);
}

TEST_F(SettingsDialogTest, EnterConfirmsAndEscapeCancels) {
    // Key events reach the focus widget only in the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.edtAddress->setText("127.0.4.1");
    dialog.edtAddress->setFocus();
    // Return in a field triggers the default OK button, which accepts valid input and hides the
    // dialog.
    QTest::keyClick(dialog.edtAddress, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());

    // Enter with input that fails runs the same checks.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.setResult(QDialog::Rejected);
    dialog.edtAddress->setText(" ");
    dialog.edtAddress->setFocus();
    BoxSeen seen;
    ModalDriver driver;
    driver.AnswerBox(&seen);
    // Queued for the same reason as the click in ClickOkExpectingBox: the refusal box would block
    // a direct key press. Key_Enter is the keypad key.
    QTimer::singleShot(0, &dialog, [this] { QTest::keyClick(dialog.edtAddress, Qt::Key_Enter); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.Done(); }, kWaitMs));
    EXPECT_EQ(seen.text, "请输入模块地址。");
    EXPECT_TRUE(dialog.isVisible());

    // Escape while the dialog runs modally ends it with Cancel, whatever was typed.
    dialog.hide();
    dialog.edtAddress->setText("127.0.4.2");
    ModalDriver escape;
    // The callback receives the modal dialog once exec() is running. Done() below shows that it
    // ran.
    escape.Then([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(escape.Done());

    ModalDriver cancel;
    cancel.Then([this](QWidget*) { QTest::mouseClick(dialog.bbCancel, Qt::LeftButton); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);

    ModalDriver closeBox;
    // Closing the window also ends exec() with Rejected.
    closeBox.Then([](QWidget* modal) { modal->close(); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
}

TEST_F(SettingsDialogTest, OpensOnTheKeyModeThenTabsInOrder) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // The first control of the tab order has the focus when the dialog opens.
    EXPECT_EQ(QApplication::focusWidget(), dialog.rgKeyMode->Item(0));
    // Checks item 0 and focuses it so the tab walk starts from a known stop.
    dialog.rgKeyMode->SetItemIndex(0);
    dialog.rgKeyMode->Item(0)->setFocus();
    QList<QWidget*> visited;
    // Seven presses go round the whole order once and one step further. After the address field
    // the focus wraps to the key mode and then the count list.
    for (int i = 0; i < 7; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget();
    }
    // The key mode's items form one stop, and so do the page selectors (the checked one
    // takes the focus); the LAN page shows its address field.
    const QList<QWidget*> expected = {dialog.cbChNum,    dialog.bbOK,
                                      dialog.bbCancel,   dialog.pcModeSel->PageButton(0),
                                      dialog.edtAddress, dialog.rgKeyMode->Item(0),
                                      dialog.cbChNum};
    EXPECT_EQ(visited, expected);

    // On the cloud page the server, device ID and password fields take the address field's place
    // in the tab order.
    dialog.pcModeSel->SetActivePage(TForm2::kCloudPage);
    dialog.edtServer->setFocus();
    QTest::keyClick(dialog.edtServer, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), dialog.edtDevId);
    QTest::keyClick(dialog.edtDevId, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), dialog.edtDevPwd);
}

TEST(TrimBlanksAndControls, RemovesOnlyTheEnds) {
    // Blanks and control characters go only from the ends. The inner blank stays.
    EXPECT_EQ(panel::TrimBlanksAndControls(" \t\x01 a b\x1f\n"), "a b");
    // DEL and U+0085 are trimmed as control characters, so a string of only these becomes empty.
    EXPECT_EQ(panel::TrimBlanksAndControls("\x7f\u0085"), "");
    // A tab between other characters is not touched.
    EXPECT_EQ(panel::TrimBlanksAndControls("a\tb"), "a\tb");
}

}  // namespace
