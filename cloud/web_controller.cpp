#include "cloud/web_controller.h"

namespace cloud {

class WebControllerImpl {};

TWebController::TWebController(ResultPoster, WebTiming)
    : impl_(std::make_unique<WebControllerImpl>()) {}
TWebController::~TWebController() = default;
bool TWebController::RequestState() {
    return false;
}
bool TWebController::SendCommand(const std::string&) {
    return false;
}
std::string TWebController::ErrorText(std::uint32_t) {
    return {};
}
void TWebController::SetCloudServer(const std::string&) {}
void TWebController::SetDeviceId(const std::string&) {}
void TWebController::SetDevicePassword(const std::string&) {}
std::string TWebController::StateText() const {
    return {};
}

}  // namespace cloud
