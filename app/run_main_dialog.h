// The application's life: the main dialog, run modally, and what is saved
// when it ends.
#pragma once

#include "ui/veltrane_dlg.h"

namespace veltrane {

// Runs the main dialog modally. Closed with Cancel (Esc, the close box) the
// current port number is saved as [CONFIG] Comm (a failed save says so in
// one message box); ended with OK (Enter) nothing is saved. Returns the modal result (wxID_OK or wxID_CANCEL).
int RunMainDialog(DialogServices services);

}  // namespace veltrane
