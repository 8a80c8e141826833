// The settings dialog cycle of the main window: open TForm2 filled from the window's fields,
// and on OK apply the new values, re-point or drop the link, save the [Settings] keys and
// lay out the channels again.
#include <QMessageBox>
#include <string>

#include "panel/form1.h"
#include "settings/config_text.h"
#include "settings/panel_config.h"
#include "settings/profile_file.h"
#include "settings/settings_dialog.h"

namespace {

using settings::TForm2;

void FillDialog(TForm1& form, TForm2& dialog, settings::TextEncoding encoding) {
    dialog.pcModeSel->SetActivePage(form.ClientMode == 2 ? TForm2::kCloudPage : TForm2::kLanPage);
    dialog.ShowStoredText(dialog.edtAddress, form.currentHost());
    dialog.ShowStoredText(dialog.edtServer, settings::DecodeConfigText(form.CloudServer, encoding));
    dialog.ShowStoredText(dialog.edtDevId, settings::DecodeConfigText(form.DeviceId, encoding));
    dialog.ShowStoredText(dialog.edtDevPwd,
                          settings::DecodeConfigText(form.DevicePassword, encoding));
    dialog.rgKeyMode->SetItemIndex(form.KeyType);
    // A count that is not one of the items leaves the list without a selection.
    dialog.cbChNum->setCurrentIndex(dialog.cbChNum->findText(QString::number(form.ChannelCount)));
}

void TakeValues(TForm1& form, const TForm2& dialog, settings::TextEncoding encoding) {
    form.ClientMode = dialog.pcModeSel->ActivePage() == TForm2::kCloudPage ? 2 : 1;
    form.PendingHost = dialog.edtAddress->text();
    // Config.ini bytes in the file's encoding; an unchanged value keeps its bytes.
    form.CloudServer =
        settings::ConfigTextBytes(dialog.edtServer->text(), form.CloudServer, encoding);
    form.DeviceId = settings::ConfigTextBytes(dialog.edtDevId->text(), form.DeviceId, encoding);
    form.DevicePassword =
        settings::ConfigTextBytes(dialog.edtDevPwd->text(), form.DevicePassword, encoding);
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

    // The stored texts are bytes in the file's own encoding.
    const settings::TextEncoding encoding = settings::LoadPanelConfig(env_.configPath).encoding;
    TForm2 dialog(this);
    FillDialog(*this, dialog, encoding);
    // Timer1 keeps polling while the dialog is open.
    if (dialog.exec() != QDialog::Accepted) return;

    // No poll or cloud query starts until the new values are applied and saved.
    Timer1->stop();
    TakeValues(*this, dialog, encoding);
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
