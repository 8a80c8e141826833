// The reasons of the command result codes: apart from the controller, so that a program can
// show them without linking the HTTP client.
#include "cloud/result_reasons.h"
#include "cloud/web_controller.h"

namespace cloud {

namespace {

// Marks a text for Qt's translation tools, which read this file for relaypanel's English
// translation; the library itself has no Qt, so the mark leaves the text as it is.
#define QT_TRANSLATE_NOOP(context, text) text

constexpr ResultReason kReasons[] = {
    {kNetworkFailed, QT_TRANSLATE_NOOP("cloud::TWebController", "控制端网络操作失败"),
     "the cloud service did not answer"},
    {kSystemBusy, QT_TRANSLATE_NOOP("cloud::TWebController", "控制端系统忙"),
     "the cloud client stayed busy with a state query"},
    {4001, QT_TRANSLATE_NOOP("cloud::TWebController", "指令错误"),
     "the cloud service refused the request: wrong password or bad command"},
    {4002, QT_TRANSLATE_NOOP("cloud::TWebController", "目标模块未注册"),
     "unknown device: the device ID is not registered with the cloud service"},
    {4003, QT_TRANSLATE_NOOP("cloud::TWebController", "前一条指令尚未完成"),
     "the module has not finished the previous command"},
    {4004, QT_TRANSLATE_NOOP("cloud::TWebController", "目标模块不在线"), "the module is offline"},
    {4005, QT_TRANSLATE_NOOP("cloud::TWebController", "服务器内部错误"),
     "the cloud service had an internal error"},
};

}  // namespace

const ResultReason* FindResultReason(std::uint32_t code) {
    for (const ResultReason& reason : kReasons)
        if (reason.code == code) return &reason;
    return nullptr;
}

std::string TWebController::ErrorText(std::uint32_t code) {
    const ResultReason* reason = FindResultReason(code);
    return reason ? reason->text : std::string();
}

}  // namespace cloud
