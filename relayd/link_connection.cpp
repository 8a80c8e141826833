#include "relayd/link_connection.h"

#include <iostream>

#include "boardlink/channel_states.h"
#include "boardlink/tcp_board_link.h"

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
    explicit BoardLinkConnection(std::unique_ptr<boardlink::BoardLink> link)
        : link_(std::move(link)) {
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
    }

    void Start() override { link_->start(); }
    bool Send(const std::string& command) override {
        return link_->send(command) != boardlink::SendResult::kNotSent;
    }
    void QueryNow() override { link_->queryNow(); }

  private:
    std::unique_ptr<boardlink::BoardLink> link_;
};

// A board reached through the cloud service: not served by this version of relayd, so it
// stays offline and every command for it gets an error at once.
class UnservedCloudBoard : public BoardConnection {
  public:
    explicit UnservedCloudBoard(std::string name) : name_(std::move(name)) {}

    void Start() override {
        std::cerr << "relayd: board \"" << name_
                  << "\": boards behind the cloud service are not served yet\n";
    }
    bool Send(const std::string&) override { return false; }
    void QueryNow() override {}

  private:
    std::string name_;
};

}  // namespace

std::unique_ptr<BoardConnection> MakeLinkConnection(const BoardConfig& config) {
    if (config.host.empty()) return std::make_unique<UnservedCloudBoard>(config.name);
    return std::make_unique<BoardLinkConnection>(
        std::make_unique<boardlink::TcpBoardLink>(config.host, config.channels, config.pollMs));
}

}  // namespace relayd
