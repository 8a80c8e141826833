// The reason texts of the command result codes: apart from the controller, so that a program
// can show them without linking the HTTP client.
#include "cloud/web_controller.h"

namespace cloud {

// Marks a text for Qt's translation tools, which read this file for relaypanel's English
// translation; the library itself has no Qt, so the mark leaves the text as it is.
#define QT_TRANSLATE_NOOP(context, text) text

std::string TWebController::ErrorText(std::uint32_t code) {
    switch (code) {
        case kNetworkFailed:
            return QT_TRANSLATE_NOOP("cloud::TWebController", "控制端网络操作失败");
        case kSystemBusy:
            return QT_TRANSLATE_NOOP("cloud::TWebController", "控制端系统忙");
        case 4001:
            return QT_TRANSLATE_NOOP("cloud::TWebController", "指令错误");
        case 4002:
            return QT_TRANSLATE_NOOP("cloud::TWebController", "目标模块未注册");
        case 4003:
            return QT_TRANSLATE_NOOP("cloud::TWebController", "前一条指令尚未完成");
        case 4004:
            return QT_TRANSLATE_NOOP("cloud::TWebController", "目标模块不在线");
        case 4005:
            return QT_TRANSLATE_NOOP("cloud::TWebController", "服务器内部错误");
        default:
            return {};
    }
}

}  // namespace cloud
