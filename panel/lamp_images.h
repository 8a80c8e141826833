// The lamp artwork of the channel buttons, drawn by the program.
#pragma once

#include <QPixmap>
#include <array>

namespace panel {

// Image 0 a dark grey lamp, image 1 a lit green lamp with a halo and a white core (the two
// differ clearly in greyscale too); each 100 x 50, the left half the normal face,
// the right half the same lamp with an hourglass in its lower left corner (disabled face).
std::array<QPixmap, 2> MakeLampImages();
// One of the two images: the lit one when lit, else the dark one.
QPixmap MakeLampImage(bool lit);

}  // namespace panel
