// The settings dialog cycle of the main window: open TForm2 filled from the window's fields,
// and on OK apply the new values, re-point or drop the link, save the [Settings] keys and
// lay out the channels again.
#include <QMessageBox>
#include <string>

#include "panel/form1.h"
#include "settings/config_text.h"
#include "settings/profile_file.h"
#include "settings/settings_dialog.h"

namespace {

// The field's text as Config.ini bytes. An unchanged value keeps the bytes it was stored
// with, so a GBK text survives a save untouched.
std::string TakeText(const QLineEdit* field, const std::string& stored) {
    if (field->text() == settings::DecodeConfigText(stored)) return stored;
    return field->text().toStdString();
}

void FillDialog(TForm1& form, TForm2& dialog) {
    dialog.pcModeSel->SetActivePage(form.ClientMode == 2 ? TForm2::kCloudPage : TForm2::kLanPage);
    dialog.ShowStoredText(dialog.edtAddress, form.currentHost());
    dialog.ShowStoredText(dialog.edtServer, settings::DecodeConfigText(form.CloudServer));
    dialog.ShowStoredText(dialog.edtDevId, settings::DecodeConfigText(form.DeviceId));
    dialog.ShowStoredText(dialog.edtDevPwd, settings::DecodeConfigText(form.DevicePassword));
    dialog.rgKeyMode->SetItemIndex(form.KeyType);
    // A count that is not one of the items leaves the list without a selection.
    dialog.cbChNum->setCurrentIndex(dialog.cbChNum->findText(QString::number(form.ChannelCount)));
}

void TakeValues(TForm1& form, const TForm2& dialog) {
    form.ClientMode = dialog.pcModeSel->ActivePage() == TForm2::kCloudPage ? 2 : 1;
    form.PendingHost = dialog.edtAddress->text();
    form.CloudServer = TakeText(dialog.edtServer, form.CloudServer);
    form.DeviceId = TakeText(dialog.edtDevId, form.DeviceId);
    form.DevicePassword = TakeText(dialog.edtDevPwd, form.DevicePassword);
    form.KeyType = dialog.rgKeyMode->ItemIndex();
    // Without a selected count (a hand-edited count the list does not offer) the old
    // count stays in force.
    if (dialog.cbChNum->currentIndex() >= 0)
        form.ChannelCount = dialog.cbChNum->currentText().toInt();
}

// LAN mode: a new address takes effect at the next connection attempt.
void RepointLanLink(TForm1& form) {
    if (form.currentHost() != form.PendingHost) {
        if (form.Connecting) {
            // The attempt under way ends by itself; the next one goes to the new address.
            form.lblState->setText(QStringLiteral("正在终止当前连接请求"));
        } else {
            form.tcpClient->abort();  // a connection that is up drops at once
            form.ShowLinkState(QStringLiteral("未连接"), false);
        }
        form.HostChanged = true;
    }
    form.CloudOnline = false;
}

// Cloud mode: the LAN link goes, the controller gets the credentials.
void SwitchToCloud(TForm1& form) {
    // An attempt under way runs to its end; tcpClientConnect closes a late connection.
    if (!form.Connecting) form.tcpClient->abort();
    form.ShowLinkState(QStringLiteral("未连接"), false);
    form.WebController->SetCloudServer(form.CloudServer);
    form.WebController->SetDeviceId(form.DeviceId);
    form.WebController->SetDevicePassword(form.DevicePassword);
}

}  // namespace

void TForm1::lblConfigClick() {
    Timer2->stop();  // opening the dialog always ends the relay test cycle
    lblTitle->setVisible(true);

    TForm2 dialog(this);
    FillDialog(*this, dialog);
    // Timer1 keeps polling while the dialog is open.
    if (dialog.exec() != QDialog::Accepted) return;

    // No poll or cloud query starts until the new values are applied and saved.
    Timer1->stop();
    TakeValues(*this, dialog);
    if (ClientMode == 2)
        SwitchToCloud(*this);
    else
        RepointLanLink(*this);
    try {
        SaveSettings();
    } catch (const settings::ProfileWriteError& error) {
        // The new values are in force already; the program goes on with them.
        QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kApplicationTitle),
                        QString::fromStdString(error.what()), QMessageBox::Ok, this);
        box.exec();
    }
    Timer1->start();
    LayoutChannels();
}
