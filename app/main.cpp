// The process: the application object, --help and --version, warnings for
// the options it ignores, the binding to the card issuer's library, the
// user's configuration directory (--user-config), and a
// main() of our own so that the exit status is 0 however the dialog ends (wx
// would turn a refused start into 255).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <wx/app.h>

#include "app/early_options.h"
#include "app/early_output.h"
#include "app/startup_boxes.h"
#include "app/user_config_start.h"
#include "app/veltrane_app.h"
#include "app/window_options.h"
#include "card/card_issuer_lib.h"
#include "card/library_location.h"
#include "common/running_mark.h"
#include "common/user_config_dir.h"

wxIMPLEMENT_APP_NO_MAIN(veltrane::CVeltraneApp);

namespace veltrane {

namespace {

StartupMessageBoxes& StartupBoxes() {
  static StartupMessageBoxes boxes;
  return boxes;
}

}  // namespace

// Bound on first use, which main() makes before anything else once --help
// and --version are ruled out; a failure is told there, before any window
// exists. Released by the static clean-up at exit.
const CCardIssuerLib& CardIssuer() {
  static const CCardIssuerLib theCardIssuer(LibraryBesideExecutable(kCardIssuerLibraryName),
                                            kCardIssuerLibraryName);
  return theCardIssuer;
}

}  // namespace veltrane

int main(int argc, char** argv) {
  // Held for the whole run, boxes included: the setup program and the
  // uninstaller wait while it is there.
  const veltrane::RunningMark running;
  // Asking for help must work where the card issuer's library is missing.
  if (const auto text = veltrane::EarlyOptionText(std::vector<std::string>(argv + 1, argv + argc))) {
    veltrane::ShowEarlyText(*text);
    return 0;
  }
  // The window opens whatever else it is given, but a mistyped option is
  // told, before anything else can fail.
  for (const std::string& warning : veltrane::IgnoredOptionWarnings(std::vector<std::string>(argv + 1, argv + argc)))
    std::fprintf(stderr, "%s\n", warning.c_str());
  // Without the card issuer's library the tool cannot work: one box says
  // why, and the process ends with status 0, as a closed window does.
  if (const auto& failure = veltrane::CardIssuer().Failure()) {
    veltrane::ShowCardBindingFailure(*failure, veltrane::StartupBoxes());
    return 0;
  }
  // The user's configuration directory, when asked for: where it cannot be
  // used, a box says why and the tool ends, having written nothing.
  if (!veltrane::StartInUserConfigDirIfAsked(argc, argv, veltrane::UserConfigDir(), veltrane::StartupBoxes()))
    return 1;
  return wxEntry(argc, argv);
}
