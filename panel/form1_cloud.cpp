// Cloud results in the main window: the state of the board and the outcome of commands.
#include <QCoreApplication>

#include "panel/form1.h"
#include "panel/message_box.h"

namespace panel {

void TForm1::OnWebResult(const cloud::WebResult& result) {
    if (cloudLink_ != nullptr) cloudLink_->handleResult(result);
}

QString TForm1::StateResultText(cloud::StateResult result) const {
    switch (result) {
        case cloud::StateResult::kSynchronised:
            return tr("状态同步成功");
        case cloud::StateResult::kModuleOffline:
            return tr("模块不在线");
        case cloud::StateResult::kNotSynchronised:
            break;
    }
    return tr("无法同步状态");
}

void TForm1::OnWebCmdResponse(std::uint32_t code) {
    SetButtonsEnabled(true);
    ShowLinkHealth();
    if (code == cloud::kCommandAccepted) return;
    ShowMessageBox(this, QMessageBox::Information, CommandFailureText(code));
}

namespace {

// The cloud's reason text of a result code in the interface language; the cloud library has
// no Qt, so its Chinese texts are translated here (context cloud::TWebController).
QString ReasonText(std::uint32_t code) {
    const std::string reason = cloud::TWebController::ErrorText(code);
    if (reason.empty()) return {};
    return QCoreApplication::translate("cloud::TWebController", reason.c_str());
}

}  // namespace

QString TForm1::CommandFailureText(std::uint32_t code) const {
    return tr("操作失败, 原因是%1 (错误代码%2)。").arg(ReasonText(code)).arg(code);
}

}  // namespace panel
