// The lamp artwork of the channel buttons, drawn by the program.
#pragma once

#include <QPixmap>
#include <array>

namespace panel {

// What a lamp shows.
enum class LampLook {
    kDark = 0,  // a dark grey lamp: the relay is released (energised on a normally-closed channel)
    kLit = 1,   // a lit green lamp with a halo and a white core
    kUnknown = 2,  // a pale lamp with a dashed rim and a question mark: the state is not known
};
// Number of looks.
inline constexpr int kLampLooks = 3;

// The images of the looks, in LampLook order (they differ clearly in greyscale too); each
// 100 x 50, the left half the normal face, the right half the same lamp with an hourglass
// in its lower left corner (disabled face).
std::array<QPixmap, kLampLooks> MakeLampImages();
// The image of one look.
QPixmap MakeLampImage(LampLook look);

}  // namespace panel
