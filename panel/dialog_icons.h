// The 16 x 16 icons of the settings dialog's two link pages, painted by the program so the
// dialog needs no image files.
#pragma once

#include <QIcon>

namespace panel {

// Side of each page icon in pixels.
inline constexpr int kPageIconSize = 16;

// The LAN page: two computers joined by a cable.
QIcon LanPageIcon();

// The cloud page: a cloud with an arrow pointing up to it.
QIcon CloudPageIcon();

}  // namespace panel
