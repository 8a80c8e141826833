// TForm1's settings (Config.ini and the per-user store) and its start-up and close handlers.
#include <QCoreApplication>

#include "panel/form1.h"
#include "settings/config_text.h"
#include "settings/panel_config.h"

void TForm1::LoadSettings() {
    const settings::UserStore& store = env_.userStore;
    EnableTest = false;
    if (store.Exists()) {
        const auto x = store.ReadDword("x");
        const auto y = store.ReadDword("y");
        if (x && y) move(*x, *y);
        const auto enableTest = store.ReadDword("Enable Test");
        EnableTest = enableTest && *enableTest == 1;
    }

    const settings::PanelConfig config = settings::LoadPanelConfig(env_.configPath);
    if (!config.title.empty()) {
        const QString title = settings::DecodeConfigText(config.title);
        setWindowTitle(title + QStringLiteral(" - V2.0"));
        lblTitle->setText(title);
    }
    ChannelCount = config.channelCount;
    KeyType = config.keyType;
    ClientMode = config.clientMode;
    tcpClientHost = settings::DecodeConfigText(config.host);
    PendingHost = tcpClientHost;
    CloudServer = config.cloudServer;
    DeviceId = config.deviceId;
    DevicePassword = config.devicePassword;
    BatchOperation = config.batchOperation;
    for (int n = 0; n < 16; ++n) {
        Label[n]->setText(settings::DecodeConfigText(config.channelNames[n]));
        TurnOnParam[n] = config.turnOnParam[n];
        TurnOffParam[n] = config.turnOffParam[n];
        UseNC[n] = config.useNC[n];
    }
}

void TForm1::SaveSettings() {
    settings::LinkSettings link;
    link.channelCount = ChannelCount;
    link.keyType = KeyType;
    link.clientMode = ClientMode;
    link.host = PendingHost.toStdString();
    link.cloudServer = CloudServer;
    link.deviceId = DeviceId;
    link.devicePassword = DevicePassword;
    settings::SaveLinkSettings(env_.configPath, link);
}

void TForm1::SaveWindowPosition() {
    // A store that cannot be written loses the position; closing goes on.
    if (env_.userStore.WriteDword("x", pos().x())) env_.userStore.WriteDword("y", pos().y());
}

// Hands a cloud result to the window's handlers (form1_cloud.cpp).
void DeliverWebResult(TForm1& form, const cloud::WebResult& result);

void TForm1::FormCreate() {
    Connecting = false;
    HostChanged = false;
    LoadSettings();
    ChannelState.fill(0);
    LayoutChannels();
    for (int n = 0; n < 16; ++n) sbCH[n]->SetGlyph(ilBtnState[UseNC[n] ? 1 : 0]);

    WebController = std::make_unique<cloud::TWebController>(
        [this](cloud::WebResult result) {
            // Called on a worker thread: the result is handled on the window's thread.
            QMetaObject::invokeMethod(
                this, [this, result = std::move(result)] { DeliverWebResult(*this, result); },
                Qt::QueuedConnection);
        },
        env_.webTiming);
    WebController->SetCloudServer(CloudServer);
    WebController->SetDeviceId(DeviceId);
    WebController->SetDevicePassword(DevicePassword);

    Timer1->start();
    Timer1Timer();
}

void TForm1::FormClose() {
    SaveWindowPosition();
}
