#include "relayd/link_connection.h"

#include <iostream>

namespace relayd {

namespace {

// Stands in for the board link library until it is part of the build: the board stays
// offline, so every command for it gets an error at once.
class UnlinkedConnection : public BoardConnection {
  public:
    explicit UnlinkedConnection(std::string name) : name_(std::move(name)) {}

    void Start() override {
        std::cerr << "relayd: board \"" << name_ << "\": this build has no board link\n";
    }
    bool Send(const std::string&) override { return false; }
    void QueryNow() override {}

  private:
    std::string name_;
};

}  // namespace

std::unique_ptr<BoardConnection> MakeLinkConnection(const BoardConfig& config) {
    return std::make_unique<UnlinkedConnection>(config.name);
}

}  // namespace relayd
