// The settings dialog cycle of the main window: open TForm2 filled from the window's fields,
// and on OK apply the new values, re-point or drop the link, save the [Settings] keys and
// lay out the channels again.
#include <string>

#include "panel/form1.h"
#include "panel/message_box.h"
#include "panel/settings_dialog.h"
#include "settings/config_text.h"
#include "settings/profile_file.h"

namespace panel {

void TForm1::lblConfigClick() {
    StopTestCycle();  // opening the dialog always ends the relay test cycle

    TForm2 dialog(this);
    dialog.pcModeSel->SetActivePage(ClientMode == LinkMode::kCloud ? TForm2::kCloudPage
                                                                   : TForm2::kLanPage);
    dialog.ShowStoredText(dialog.edtAddress, QString::fromStdString(link().Host()));
    dialog.ShowStoredText(dialog.edtServer,
                          settings::DecodeConfigText(CloudServer, configEncoding_));
    dialog.ShowStoredText(dialog.edtDevId, settings::DecodeConfigText(DeviceId, configEncoding_));
    dialog.ShowStoredText(dialog.edtDevPwd,
                          settings::DecodeConfigText(DevicePassword, configEncoding_));
    dialog.rgKeyMode->SetItemIndex(static_cast<int>(KeyType));
    // A count that is not one of the items leaves the list without a selection.
    dialog.cbChNum->setCurrentIndex(dialog.cbChNum->findText(QString::number(ChannelCount)));
    // Timer1 keeps polling while the dialog is open.
    if (dialog.exec() != QDialog::Accepted) return;

    // No poll or cloud query starts until the new values are applied and saved.
    Timer1->stop();
    ClientMode =
        dialog.pcModeSel->ActivePage() == TForm2::kCloudPage ? LinkMode::kCloud : LinkMode::kLan;
    const std::string newHost = dialog.edtAddress->text().toStdString();
    // An unchanged value keeps the bytes it was stored with; a changed one takes the file's
    // own encoding.
    CloudServer = settings::ConfigTextBytes(dialog.edtServer->text(), CloudServer, configEncoding_);
    DeviceId = settings::ConfigTextBytes(dialog.edtDevId->text(), DeviceId, configEncoding_);
    DevicePassword =
        settings::ConfigTextBytes(dialog.edtDevPwd->text(), DevicePassword, configEncoding_);
    KeyType = static_cast<KeyMode>(dialog.rgKeyMode->ItemIndex());
    // Without a selected count (a hand-edited count the list does not offer) the old
    // count stays in force.
    if (dialog.cbChNum->currentIndex() >= 0) ChannelCount = dialog.cbChNum->currentText().toInt();
    lanLink_->setChannelCount(ChannelCount);

    if (ClientMode == LinkMode::kCloud)
        SwitchToCloud(newHost);
    else
        RepointLanLink(newHost);
    try {
        SaveSettings();
    } catch (const settings::ProfileWriteError& error) {
        // The new values are in force already; the program goes on with them.
        ShowMessageBox(this, QMessageBox::Critical, settings::MessageText(error.what()));
    }
    Timer1->start();
    LayoutChannels();
}

void TForm1::RepointLanLink(const std::string& newHost) {
    ChooseLink(lanLink_);
    // A new address takes effect at the next connection attempt.
    switch (lanLink_->repoint(newHost)) {
        case boardlink::RepointAction::kNothing:
            break;
        case boardlink::RepointAction::kShowStopping:
            // The attempt under way ends by itself; the next one goes to the new address.
            linkStatus_ = tr("正在终止当前连接请求");
            ShowStatusLine();
            break;
        case boardlink::RepointAction::kDropShowNotLinked:
            // A connection that is up has dropped at once.
            ShowLinkState(tr("未连接"), false);
            break;
    }
}

void TForm1::SwitchToCloud(const std::string& newHost) {
    lanLink_->keepPendingHost(newHost);
    // Choosing the cloud link stops the LAN link: an attempt under way runs to its end and
    // its late connection is closed at once.
    ShowLinkState(tr("未连接"), false);
    UseCloudLink();
}

}  // namespace panel
