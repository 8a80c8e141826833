// A host name lookup bounded by the call's deadline: a name server that answers late or
// never cannot hold a call beyond its time-out.
#pragma once

#include <netdb.h>

#include <memory>
#include <string>

#include "ctl/deadline.h"

namespace ctl {

// The addresses of one host, in the resolver's order; owns the resolver's list.
class HostAddresses {
  public:
    explicit HostAddresses(addrinfo* first) : first_(first, freeaddrinfo) {}
    // The first address; never nullptr.
    const addrinfo* First() const { return first_.get(); }

  private:
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> first_;
};

// Looks host up for the port and socket type (SOCK_STREAM, SOCK_DGRAM) and waits until the
// deadline at most; a lookup still under way then is left to end on its own. Throws
// LinkError when the name has no address or the deadline passed first.
HostAddresses LookUpHost(const std::string& host, int port, int socketType,
                         const Deadline& deadline);

}  // namespace ctl
