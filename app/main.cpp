// The process: the application object, the card-issuer binding made while
// the process starts, and a main() of our own so that the exit status is 0
// however the dialog ends (wx would turn a refused start into 255).
#include <cstdlib>

#include <wx/app.h>

#include "app/library_location.h"
#include "app/startup_boxes.h"
#include "app/user_config_start.h"
#include "app/veltrane_app.h"
#include "card/card_issuer_lib.h"

wxIMPLEMENT_APP_NO_MAIN(veltrane::CVeltraneApp);

namespace veltrane {

namespace {

StartupMessageBoxes& StartupBoxes() {
  static StartupMessageBoxes boxes;
  return boxes;
}

// Bound during static initialisation, right after the application's factory
// is registered above: a missing library ends the process (status 0) before
// any window exists. Released by the static clean-up at exit.
const CCardIssuerLib theCardIssuer(LibraryBesideExecutable(kCardIssuerLibraryName), StartupBoxes(),
                                   [](int status) { std::exit(status); });

}  // namespace

const CCardIssuerLib& CardIssuer() { return theCardIssuer; }

}  // namespace veltrane

int main(int argc, char** argv) {
  veltrane::EnterUserConfigDirIfAsked(argc, argv);
  return wxEntry(argc, argv);
}
