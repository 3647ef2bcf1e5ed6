// What `veltrane --help` says: where the tool keeps config.ini and looks for
// the card issuer's library differs between Linux and Windows, so each
// platform has its own text (help_text_posix.cpp, help_text_win32.cpp).
#pragma once

namespace veltrane {

extern const char kHelpText[];

}  // namespace veltrane
