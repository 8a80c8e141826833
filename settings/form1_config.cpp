// The settings dialog opened from the main window's "设置..." link.
#include "panel/form1.h"

// The settings dialog cycle goes here: open the dialog, and on OK stop Timer1, take the new
// values, re-point or drop the link, save the [Settings] keys, restart Timer1 and lay out
// the channels again.
void TForm1::lblConfigClick() {}
