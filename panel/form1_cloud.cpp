// Cloud results in the main window: the state of the board and the outcome of commands,
// handed to the window's thread by a queued call (see FormCreate).
#include <QMessageBox>
#include <variant>

#include "panel/form1.h"

void DeliverWebResult(TForm1& form, const cloud::WebResult& result) {
    if (const auto* update = std::get_if<cloud::StateUpdate>(&result)) {
        // The handler still takes the numbered state result: 1 synchronised, 2 offline.
        std::uint32_t wParam = 0;
        if (update->result == cloud::StateResult::kSynchronised) wParam = 1;
        if (update->result == cloud::StateResult::kModuleOffline) wParam = 2;
        form.OnWebStateUpdate(wParam, update->stateText);
    } else {
        form.OnWebCmdResponse(std::get<cloud::CommandOutcome>(result).code);
    }
}

bool TForm1::event(QEvent* event) {
    return QWidget::event(event);
}

void TForm1::OnWebStateUpdate(std::uint32_t wParam, const std::string& stateText) {
    if (wParam == 1) {
        ShowLinkState(QStringLiteral("状态同步成功"), true);
        ProcessStateReply(stateText);
        CloudOnline = true;
    } else {
        ShowLinkState(wParam == 2 ? QStringLiteral("模块不在线") : QStringLiteral("无法同步状态"),
                      false);
        CloudOnline = false;
    }
}

void TForm1::OnWebCmdResponse(std::uint32_t wParam) {
    for (TChannelButton* button : sbCH) button->setEnabled(true);
    if (wParam == 0) return;
    const QString text = QStringLiteral("操作失败, 原因是") +
                         QString::fromStdString(cloud::TWebController::ErrorText(wParam)) +
                         QStringLiteral(" (错误代码") + QString::number(wParam) +
                         QStringLiteral(")。");
    QMessageBox box(QMessageBox::Information, QString::fromLatin1(kApplicationTitle), text,
                    QMessageBox::Ok, this);
    box.exec();
}
