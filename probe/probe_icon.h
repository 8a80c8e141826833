// relayprobe's window icon, drawn by the program in 48, 32 and 16 pixels.
#pragma once

#include <QIcon>

namespace probe {

// A relay coil and contact with a signal arrow on a blue tile.
QIcon ProbeIcon();

}  // namespace probe
