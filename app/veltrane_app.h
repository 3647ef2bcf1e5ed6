// The application object: runs the main dialog as the program's whole life.
#pragma once

#include <wx/app.h>

#include "card/card_issuer_lib.h"

namespace veltrane {

// The process's binding to the card-issuer library (made while the process
// starts, before the application object runs).
const CCardIssuerLib& CardIssuer();

class CVeltraneApp : public wxApp {
 public:
  // The tool takes no command-line arguments: nothing to parse.
  bool OnInit() override { return true; }
  // The main dialog, modally; then the process ends with status 0 whichever
  // way the dialog was closed.
  int OnRun() override;
};

}  // namespace veltrane
