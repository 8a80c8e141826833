// Cloud results in the main window: the state of the board and the outcome of commands.
#include "panel/form1.h"
#include "settings/message_box.h"

namespace panel {

void TForm1::OnWebResult(const cloud::WebResult& result) {
    if (const auto* update = std::get_if<cloud::StateUpdate>(&result))
        OnWebStateUpdate(*update);
    else
        OnWebCmdResponse(std::get<cloud::CommandOutcome>(result));
}

void TForm1::OnWebStateUpdate(const cloud::StateUpdate& update) {
    CloudOnline = update.result == cloud::StateResult::kSynchronised;
    if (CloudOnline) {
        ShowLinkState(QStringLiteral("状态同步成功"), true);
        ProcessStateReply(update.stateText);
    } else {
        ShowLinkState(update.result == cloud::StateResult::kModuleOffline
                          ? QStringLiteral("模块不在线")
                          : QStringLiteral("无法同步状态"),
                      false);
    }
}

void TForm1::OnWebCmdResponse(const cloud::CommandOutcome& outcome) {
    SetButtonsEnabled(true);
    if (outcome.code == cloud::kCommandAccepted) return;
    const QString text = QStringLiteral("操作失败, 原因是") +
                         QString::fromStdString(cloud::TWebController::ErrorText(outcome.code)) +
                         QStringLiteral(" (错误代码") + QString::number(outcome.code) +
                         QStringLiteral(")。");
    settings::ShowMessageBox(this, QMessageBox::Information, text);
}

}  // namespace panel
