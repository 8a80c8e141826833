#include "ctl/host_lookup.h"

#include <cerrno>
#include <ctime>

#include "ctl/board_link.h"

namespace ctl {

namespace {

// One asynchronous lookup: the resolver's thread writes into it until the lookup ends, so
// it lives on when the caller stops waiting.
struct Lookup {
    std::string host;
    std::string service;
    addrinfo hints{};
    gaicb request{};
};

timespec TimespecOf(int ms) {
    return {ms / 1000, static_cast<long>(ms % 1000) * 1'000'000};
}

}  // namespace

HostAddresses LookUpHost(const std::string& host, int port, int socketType,
                         const Deadline& deadline) {
    // An address needs no name server and no thread.
    addrinfo numeric{};
    numeric.ai_flags = AI_NUMERICHOST;
    numeric.ai_family = AF_UNSPEC;
    numeric.ai_socktype = socketType;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &numeric, &found) == 0)
        return HostAddresses(found);

    auto lookup = std::make_unique<Lookup>();
    lookup->host = host;
    lookup->service = std::to_string(port);
    lookup->hints.ai_family = AF_UNSPEC;
    lookup->hints.ai_socktype = socketType;
    lookup->request.ar_name = lookup->host.c_str();
    lookup->request.ar_service = lookup->service.c_str();
    lookup->request.ar_request = &lookup->hints;
    gaicb* requests[] = {&lookup->request};
    if (const int error = getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr); error != 0)
        throw LinkError("cannot resolve " + host + ": " + gai_strerror(error));
    while (gai_error(&lookup->request) == EAI_INPROGRESS) {
        const timespec left = TimespecOf(deadline.RemainingMs());
        const int waited = gai_suspend(requests, 1, &left);
        if (waited == EAI_AGAIN || (waited != 0 && waited != EAI_INTR && deadline.Passed())) {
            if (gai_error(&lookup->request) != EAI_INPROGRESS) break;  // ended just now
            // A lookup that cannot be cancelled still writes into its request when it ends.
            if (gai_cancel(&lookup->request) != EAI_CANCELED) static_cast<void>(lookup.release());
            throw LinkError("no address for " + host + " within " +
                            std::to_string(deadline.TimeoutMs()) + " ms");
        }
    }
    const int error = gai_error(&lookup->request);
    if (error != 0) throw LinkError("cannot resolve " + host + ": " + gai_strerror(error));
    return HostAddresses(lookup->request.ar_result);
}

}  // namespace ctl
