// The lamp artwork of the channel buttons, drawn by the program.
#pragma once

#include <QPixmap>
#include <array>

namespace panel {

// Image 0 a grey lamp, image 1 a green lamp; each 100 x 50, the left half the normal face,
// the right half the same lamp with an hourglass in its lower left corner (disabled face).
std::array<QPixmap, 2> MakeLampImages();

}  // namespace panel
