// The two stored modes of relaypanel, as enums over the integers Config.ini holds. A stored
// value outside the named ones is kept as it is (the settings dialog shows it and a save
// writes it back), and acts as the rules below say.
#pragma once

namespace panel {

// What a channel button does ("Key Type"); any other stored value acts as latching.
enum class KeyMode : int {
    kLatching = 0,    // each click toggles the channel
    kMomentary = 1,   // a click on a released channel adds the momentary marker "*"
    kPushButton = 2,  // the relay follows the mouse button
};

// How the window reaches the board ("Client Mode"); anything but kCloud is the LAN link.
enum class LinkMode : int {
    kLan = 1,
    kCloud = 2,
};

}  // namespace panel
