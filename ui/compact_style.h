// A compact look for GTK widgets. GTK's default theme pads entries, combo
// boxes and buttons generously (a combo box's arrow button alone is about 35
// pixels wide), so controls laid out in dialog units for a denser toolkit
// would clip their text. A small style sheet, applied once to this process's
// screen, trims the padding so that the template's sizes hold their content.
#pragma once

namespace veltrane {

// Applies the style sheet once; later calls do nothing. No-op off GTK.
void ApplyCompactStyle();

}  // namespace veltrane
