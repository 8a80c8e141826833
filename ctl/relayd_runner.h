// One relayctl call through relayd (--board, boards, watch): the request lines it sends,
// what it prints and how it ends.
#pragma once

#include <ostream>

#include "ctl/deadline.h"
#include "ctl/relayd_client.h"
#include "ctl/request.h"

namespace ctl {

// Carries out the request through relayd. Throws LinkError when relayd cannot be reached or
// does not answer in time; relayd's refusals go to err as one line (exit 1; a confirmation
// that timed out exits 3). watch prints events until relayd closes the connection.
ExitCode RunThroughRelayd(const Request& request, RelaydClient& relayd, const Deadline& deadline,
                          std::ostream& out, std::ostream& err);

}  // namespace ctl
