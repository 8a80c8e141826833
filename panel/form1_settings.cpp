// TForm1's settings (Config.ini and the per-user store) and its start-up and close handlers.

#include <QTimer>

#include "panel/form1.h"
#include "settings/config_text.h"
#include "panel/message_box.h"
#include "settings/panel_config.h"
#include "settings/profile_file.h"

namespace panel {

// Reads the per-user store first (window position, test flag), then Config.ini, and copies every
// Config.ini value into the window's fields. EnableTest is cleared first, so a missing store, a
// missing "Enable Test" key or any value other than 1 leaves it off.
void TForm1::LoadSettings() {
    const settings::UserStore& store = env_.userStore;
    EnableTest = false;
    if (store.Exists()) {
        const auto x = store.ReadDword("x");
        const auto y = store.ReadDword("y");
        // Both coordinates must be present; a store holding only one of them leaves the window
        // where it is.
        if (x && y) move(*x, *y);
        const auto enableTest = store.ReadDword("Enable Test");
        EnableTest = enableTest && *enableTest == 1;
    }

    const settings::PanelConfig config = settings::LoadPanelConfig(env_.configPath);
    if (config.unreadable) {
        // The operator learns why the built-in settings are in force, once, when the window
        // is up; start-up goes on meanwhile.
        const QString text = settings::MessageText(settings::ReadFailureMessage(env_.configPath));
        // A zero delay queues the box for the event loop, so it appears once start-up has finished
        // and the window is shown, not in the middle of loading.
        QTimer::singleShot(
            0, this, [this, text] { ShowMessageBox(this, QMessageBox::Critical, text); });
    }
    // An empty title keeps the window's own caption and label text.
    if (!config.title.empty()) {
        const QString title = settings::DecodeConfigText(config.title, config.encoding);
        setWindowTitle(title + QStringLiteral(" - V2.0"));
        lblTitle->setText(title);
    }
    ChannelCount = config.channelCount;
    KeyType = static_cast<KeyMode>(config.keyType);
    ClientMode = static_cast<LinkMode>(config.clientMode);
    configEncoding_ = config.encoding;
    // The raw bytes are kept so that SaveSettings can write an unchanged host back exactly as it
    // was stored.
    storedHost_ = config.host;
    MakeLanLink(settings::DecodeConfigText(config.host, config.encoding).toStdString());
    CloudServer = config.cloudServer;
    DeviceId = config.deviceId;
    DevicePassword = config.devicePassword;
    BatchOperation = config.batchOperation;
    for (int n = 0; n < relay::kMaxChannels; ++n) {
        Label[n]->setText(settings::DecodeConfigText(config.channelNames[n], config.encoding));
        TurnOnParam[n] = config.turnOnParam[n];
        TurnOffParam[n] = config.turnOffParam[n];
        UseNC[n] = config.useNC[n];
    }
}

// Writes only the link keys; channel names and the per-channel parameters are left as they are in
// the file. The host is the one the LAN link holds as pending, which may differ from the one in
// use.
void TForm1::SaveSettings() {
    settings::LinkSettings link;
    link.channelCount = ChannelCount;
    link.keyType = static_cast<int>(KeyType);
    link.clientMode = static_cast<int>(ClientMode);
    link.host = settings::ConfigTextBytes(QString::fromStdString(lanLink_->rules().PendingHost()),
                                          storedHost_, configEncoding_);
    link.cloudServer = CloudServer;
    link.deviceId = DeviceId;
    link.devicePassword = DevicePassword;
    settings::SaveLinkSettings(env_.configPath, link);
    // This is reached only if the save did not throw, so storedHost_ always matches what is on
    // disk.
    storedHost_ = link.host;
}

// The y coordinate is written only after x has been written successfully.
void TForm1::SaveWindowPosition() {
    // A store that cannot be written loses the position; closing goes on.
    if (env_.userStore.WriteDword("x", pos().x())) env_.userStore.WriteDword("y", pos().y());
}

void TForm1::FormCreate() {
    // Settings come first: the channel count they set decides the layout, and the link mode
    // decides which link is chosen below.
    LoadSettings();
    // Nothing is known of the relays until the link's first report.
    ChannelState = boardlink::AllUnknown();
    LayoutChannels();
    for (int k = 1; k <= relay::kMaxChannels; ++k) ShowChannelState(k);

    if (ClientMode == LinkMode::kCloud)
        UseCloudLink();
    else
        ChooseLink(lanLink_);

    Timer1->start();
    // The first poll runs at once instead of waiting a whole timer interval.
    Timer1Timer();
}

void TForm1::FormClose() {
    SaveWindowPosition();
}

}  // namespace panel
