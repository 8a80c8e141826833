#include "relayd/link_connection.h"

#include <iostream>

#include "boardlink/channel_states.h"
#include "boardlink/cloud_board_link.h"
#include "boardlink/tcp_board_link.h"
#include "cloud/result_reasons.h"
#include "cloud/web_controller.h"

namespace relayd {

namespace {

ChannelState FromRelay(boardlink::RelayState state) {
    switch (state) {
        case boardlink::RelayState::kEnergised:
            return ChannelState::kOn;
        case boardlink::RelayState::kReleased:
            return ChannelState::kOff;
        case boardlink::RelayState::kUnknown:
            break;
    }
    return ChannelState::kUnknown;
}

// relayd's use of a board link: every report (the cache's age and confirmations follow
// each one, not only changes) and whether reports arrive.
class BoardLinkConnection : public BoardConnection {
  public:
    BoardLinkConnection(std::string name, std::unique_ptr<boardlink::BoardLink> link)
        : name_(std::move(name)), link_(std::move(link)) {
        connect(link_.get(), &boardlink::BoardLink::reportReceived, this,
                [this](const QByteArray& report) {
                    const boardlink::ChannelStates relays =
                        boardlink::StatesOfReport(std::string_view(
                            report.constData(), static_cast<std::size_t>(report.size())));
                    ChannelStates states;
                    for (std::size_t i = 0; i < states.size(); ++i)
                        states[i] = FromRelay(relays[i]);
                    emit statesReported(states);
                });
        connect(link_.get(), &boardlink::BoardLink::linkChanged, this,
                [this](boardlink::LinkState state) {
                    emit onlineChanged(state == boardlink::LinkState::kOnline);
                });
        // Through the cloud a command's result comes later: a refusal is only logged, as the
        // client was answered when the command was handed on.
        connect(link_.get(), &boardlink::BoardLink::commandFinished, this,
                [this](std::uint32_t code) {
                    if (code == cloud::kCommandAccepted) return;
                    const cloud::ResultReason* reason = cloud::FindResultReason(code);
                    std::cerr << "relayd: board \"" << name_
                              << "\": the cloud service refused a command (" << code
                              << (reason ? std::string(": ") + reason->words : "") << ")\n";
                });
    }

    void Start() override { link_->start(); }
    bool Send(const std::string& command) override {
        return link_->send(command) != boardlink::SendResult::kNotSent;
    }
    void QueryNow() override { link_->queryNow(); }

  private:
    std::string name_;
    std::unique_ptr<boardlink::BoardLink> link_;
};

}  // namespace

std::unique_ptr<BoardConnection> MakeLinkConnection(const BoardConfig& config) {
    if (!config.Cloud())
        return std::make_unique<BoardLinkConnection>(
            config.name,
            std::make_unique<boardlink::TcpBoardLink>(config.host, config.channels, config.pollMs));
    // The cloud client is linked in: a daemon has no start-up time to save by loading it late.
    auto link = std::make_unique<boardlink::CloudBoardLink>(
        [](cloud::ResultPoster poster, std::string*) {
            return std::make_unique<cloud::TWebController>(std::move(poster));
        },
        config.channels, config.pollMs);
    link->setCredentials(config.cloud.server, config.cloud.device, config.cloud.password);
    return std::make_unique<BoardLinkConnection>(config.name, std::move(link));
}

}  // namespace relayd
