// A board link the test drives by hand: it records what relayd sends and reports what the
// test says, so the daemon's rules can be checked without a network.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "relayd/board_connection.h"

namespace relayd_test {

class FakeConnection : public relayd::BoardConnection {
  public:
    void Start() override { started = true; }
    bool Send(const std::string& command) override {
        if (!connected) return false;
        sent.push_back(command);
        return true;
    }
    void QueryNow() override { sent.push_back("00"); }

    // A report of every channel: '1' on, '0' off, '?' not covered.
    void Report(const std::string& channels) {
        relayd::ChannelStates states = relayd::kAllUnknown;
        for (std::size_t i = 0; i < channels.size() && i < states.size(); ++i)
            if (channels[i] != '?')
                states[i] =
                    channels[i] == '1' ? relayd::ChannelState::kOn : relayd::ChannelState::kOff;
        emit statesReported(states);
    }
    void SetOnline(bool online) { emit onlineChanged(online); }

    bool started = false;
    bool connected = true;
    std::vector<std::string> sent;  // commands and queries in the order written
};

// Makes fake links and keeps the latest one of each board (the daemon owns them).
class FakeLinks {
  public:
    relayd::ConnectionFactory Factory() {
        return [this](const relayd::BoardConfig& config) {
            auto link = std::make_unique<FakeConnection>();
            latest[config.name] = link.get();
            ++made[config.name];
            return link;
        };
    }
    FakeConnection& operator[](const std::string& board) { return *latest.at(board); }

    std::map<std::string, FakeConnection*> latest;
    std::map<std::string, int> made;
};

}  // namespace relayd_test
