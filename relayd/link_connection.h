// The program's links to its boards.
#pragma once

#include <memory>

#include "relayd/board_connection.h"

namespace relayd {

// The link of one configured board, for the daemon's ConnectionFactory.
std::unique_ptr<BoardConnection> MakeLinkConnection(const BoardConfig& config);

}  // namespace relayd
