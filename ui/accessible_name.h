// Names for assistive technology. wx gives text boxes, combo boxes and
// sliders no accessible name on GTK, so screen readers (and tests that drive
// the window through the accessibility tree) could not tell them apart.
#pragma once

#include <string>

class wxWindow;

namespace veltrane {

// Sets the accessible name of the control's native widgets (the outer one and
// the one that takes input, when they differ). Does nothing where the toolkit
// offers no way.
void SetAccessibleName(wxWindow* control, const std::string& nameUtf8);

// The accessible name as the toolkit reports it; "" where unavailable.
std::string GetAccessibleName(wxWindow* control);

}  // namespace veltrane
