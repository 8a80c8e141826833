// The ways relayctl reaches the board: TCP 6722, UDP 6723 (one way) and the cloud service.
// Every wait ends by the call's deadline; a failure throws LinkError with one line.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "ctl/deadline.h"

namespace ctl {

// The board or service could not be reached, did not answer in time, or refused.
class LinkError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class BoardLink {
  public:
    virtual ~BoardLink() = default;
    // Sends one command text (the cloud service also tells whether it took it).
    virtual void Send(const std::string& command) = 0;
    // Asks for the state: the board's report as received, or the service's state text.
    virtual std::string QueryReport() = 0;
};

// TCP to port 6722 of host, connected at the first use. highestChannel, the highest channel
// the call reads, decides whether a short report is taken as whole (see report_rule.h).
std::unique_ptr<BoardLink> MakeTcpLink(const std::string& host, int highestChannel,
                                       const Deadline& deadline);

// UDP datagrams to port 6723 of host; QueryReport is refused (the board never answers).
std::unique_ptr<BoardLink> MakeUdpLink(const std::string& host, const Deadline& deadline);

// Where the cloud service is and which board to reach through it.
struct CloudAccount {
    std::string server;  // host[:port]
    std::string deviceId;
    std::string password;
};

// The cloud service through cloud::TWebController, from the module relayctl-cloud.so (found
// beside the program, else in the installed library folder); LinkError when it is missing.
std::unique_ptr<BoardLink> MakeCloudLink(const CloudAccount& account, const Deadline& deadline);

// Name of the module's entry, RelayctlCloudLink below.
inline constexpr const char* kCloudLinkEntry = "RelayctlCloudLink";

}  // namespace ctl

// The cloud module's entry: a new cloud link (the caller owns it). Tests link cloud_link.cpp
// and call it directly.
extern "C" ctl::BoardLink* RelayctlCloudLink(const ctl::CloudAccount& account,
                                             const ctl::Deadline& deadline);
