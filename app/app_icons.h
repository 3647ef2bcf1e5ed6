// The program's own icons, built into the executable.
#pragma once

#include <wx/iconbndl.h>

namespace veltrane {

// The application icon at 16, 24, 32, 48 and 256 pixels.
wxIconBundle ApplicationIcons();

// The main window's icon: one 32 x 32 image.
wxIconBundle WindowIcons();

// The application icon at the size closest to `pixels`.
wxIcon ApplicationIcon(int pixels);

}  // namespace veltrane
