/*
 * Drives a board through the cloud client. setCredentials makes the client once through the
 * factory; the client's results are posted to the link's thread and land in handleResult.
 * handleResult records each result in health_, applies the states of a synchronised update and
 * maps every state result to a link state. tick first checks for silence, then polls; send passes
 * a command on only while writable().
 */
#include "boardlink/cloud_board_link.h"

#include <QMetaObject>

namespace boardlink {

CloudBoardLink::CloudBoardLink(WebClientFactory factory, int channelCount, int pollMs,
                               QObject* parent)
    : BoardLink(channelCount, pollMs, parent), factory_(std::move(factory)) {
    clock_.start();
}

CloudBoardLink::~CloudBoardLink() {
    // Reset explicitly because members are destroyed in reverse order: health_ and clock_ would
    // otherwise go before client_, whose workers may still post.
    client_.reset();
}

void CloudBoardLink::setCredentials(const std::string& server, const std::string& deviceId,
                                    const std::string& password) {
    // The factory is tried only while no problem is recorded, so after one failure later calls
    // skip it and go straight to kClientMissing.
    if (!client_ && clientProblem_.empty()) {
        client_ = factory_(
            [this](cloud::WebResult result) {
                // Called on a worker thread: the result is handled on the link's thread.
                QMetaObject::invokeMethod(
                    this, [this, result = std::move(result)] { handleResult(result); },
                    Qt::QueuedConnection);
            },
            &clientProblem_);
        // Keeps clientProblem() empty exactly when a client exists: a message left by a successful
        // factory is dropped, and a failure without a message gets a generic one.
        if (client_)
            clientProblem_.clear();
        else if (clientProblem_.empty())
            clientProblem_ = "the cloud client is missing";
    }
    if (!client_) {
        SetState(LinkState::kClientMissing);
        return;
    }
    client_->SetCloudServer(server);
    client_->SetDeviceId(deviceId);
    client_->SetDevicePassword(password);
}

void CloudBoardLink::stop() {
    BoardLink::stop();
    // Offline only with a client; without one the kClientMissing state stays.
    SetState(client_ ? LinkState::kOffline : state());
}

void CloudBoardLink::tick() {
    CheckSilence();
    if (polling()) queryNow();
}

void CloudBoardLink::queryNow() {
    if (client_) client_->RequestState();
}

void CloudBoardLink::CheckSilence() {
    // quietSinceMs_ starts at 0, so before any good state the silence span is counted from the
    // clock's start.
    if (nowMs() - quietSinceMs_ < static_cast<std::int64_t>(kSilentPolls) * pollMs()) return;
    ForgetStates();
    // Only an online link turns silent; offline or unreachable states keep their more specific
    // cause.
    if (state() == LinkState::kOnline) SetState(LinkState::kSilent);
}

SendResult CloudBoardLink::send(std::string_view command) {
    // Commands are accepted only while the last state query succeeded.
    if (!writable()) return SendResult::kNotSent;
    return client_->SendCommand(std::string(command)) ? SendResult::kAwaitingResult
                                                      : SendResult::kNotSent;
}

void CloudBoardLink::handleResult(const cloud::WebResult& result) {
    if (const auto* outcome = std::get_if<cloud::CommandOutcome>(&result)) {
        health_.CloudCommand(outcome->code);
        emit commandFinished(outcome->code);
        return;
    }
    const auto& update = std::get<cloud::StateUpdate>(result);
    health_.CloudState(update.result, nowMs());
    switch (update.result) {
        case cloud::StateResult::kSynchronised:
            // The only place quietSinceMs_ moves, so only a synchronised state holds off
            // CheckSilence.
            quietSinceMs_ = nowMs();
            ApplyStates(StatesOfReport(update.stateText));
            SetState(LinkState::kOnline);
            emit reportReceived(QByteArray::fromStdString(update.stateText));
            return;
        case cloud::StateResult::kModuleOffline:
            SetState(LinkState::kBoardOffline);
            return;
        case cloud::StateResult::kNotSynchronised:
            SetState(LinkState::kServiceUnreachable);
            return;
    }
}

}  // namespace boardlink
