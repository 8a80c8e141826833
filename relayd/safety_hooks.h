// Ties a board's safety to the rest of relayd: its commands, refusals, reports and links go
// to the journal, and its start-up rule runs once it is first linked.
#pragma once

#include <functional>
#include <string>

#include "relayd/board.h"
#include "relayd/journal.h"

namespace relayd {

// Connects board to journal (nothing when the journal is off) and arms its start-up rule,
// after which linked is called once; log takes the lines for relayd's log.
void AttachSafety(Board& board, Journal* journal, std::function<void(const std::string&)> log,
                  std::function<void()> linked);

}  // namespace relayd
