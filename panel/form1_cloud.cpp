// Cloud results in the main window: the state of the board and the outcome of commands,
// delivered by the cloud controller's workers as events on the window's thread.
#include <QMessageBox>

#include "panel/form1.h"

bool TForm1::event(QEvent* event) {
    const int type = static_cast<int>(event->type());
    if (type == cloud::WM_WEBSTATE || type == cloud::WM_WEBCMD) {
        const auto* result = dynamic_cast<TWebResultEvent*>(event);
        if (result == nullptr) return false;
        if (type == cloud::WM_WEBSTATE)
            OnWebStateUpdate(result->wParam, result->stateText);
        else
            OnWebCmdResponse(result->wParam);
        return true;
    }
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
