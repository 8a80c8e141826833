/*
 * Implements TWebController by forwarding to a hidden WebControllerImpl that holds the shared
 * session and both workers. Each worker keeps a reference to the other, so both are built before
 * either thread starts. The destructor stops both threads before any member is destroyed.
 */
#include "cloud/web_controller.h"

#include "cloud/web_command.h"
#include "cloud/web_query.h"
#include "cloud/web_session.h"

namespace cloud {

class WebControllerImpl {
  public:
    WebControllerImpl(ResultPoster poster, WebTiming timing, WebSources sources)
        : session(std::move(poster), timing, std::move(sources)),
          query(session, command),  // keeps a reference only; the threads start below
          command(session, query) {
        query.Start();
        command.Start();
    }

    // Both waits end and the transfer under way is cut before either thread is joined.
    ~WebControllerImpl() {
        query.RequestQuit();
        command.RequestQuit();
        session.CancelRequests();
        query.Join();
        command.Join();
    }

    WebControllerImpl(const WebControllerImpl&) = delete;
    WebControllerImpl& operator=(const WebControllerImpl&) = delete;

    WebSession session;
    TWebQuery query;
    TWebCommand command;
};

TWebController::TWebController(ResultPoster poster, WebTiming timing, WebSources sources)
    : impl_(std::make_unique<WebControllerImpl>(std::move(poster), timing, std::move(sources))) {}

TWebController::~TWebController() = default;

bool TWebController::RequestState() {
    if (!impl_->session.HasUsableDeviceId() || !impl_->command.ClaimQueryUnlessPosting()) {
        return false;
    }
    impl_->query.Wake();
    return true;
}

bool TWebController::SendCommand(const std::string& command) {
    // Claiming first stops a second call from replacing the text of a pending command. The text is
    // set before Wake so that the cycle's copy of the texts holds it.
    if (!impl_->session.HasUsableDeviceId() || !impl_->command.TryClaim()) {
        return false;
    }
    impl_->session.SetCommandText(command);
    impl_->command.Wake();
    return true;
}

void TWebController::SetCloudServer(const std::string& server) {
    impl_->session.SetCloudServer(server);
}

void TWebController::SetDeviceId(const std::string& deviceId) {
    impl_->session.SetDeviceId(deviceId);
}

void TWebController::SetDevicePassword(const std::string& password) {
    impl_->session.SetDevicePassword(password);
}

std::string TWebController::StateText() const {
    return impl_->session.StateText();
}

}  // namespace cloud
