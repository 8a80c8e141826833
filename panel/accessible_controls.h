// How relaypanel's own controls present themselves to assistive technology (screen
// readers): a lamp is a checkable button whose checked state is its relay's, a link label a
// link; both can be pressed.
#pragma once

namespace panel {

// Makes the lamps and link labels known to Qt's accessibility layer; call before the first
// one is asked for (their constructors do). Safe to call again.
void UseAccessibleControls();

}  // namespace panel
