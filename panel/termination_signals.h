// SIGTERM and SIGINT close relaypanel's window the normal way, so that its close handler
// runs (the window position is saved) and the program ends as after a click on the close
// button, instead of the process ending on the spot.
#pragma once

class QWidget;

namespace panel {

// From now on SIGTERM and SIGINT close window on its own thread. Call once, on the thread
// of the event loop, while window exists for the rest of the program.
void CloseOnTerminationSignals(QWidget& window);

}  // namespace panel
