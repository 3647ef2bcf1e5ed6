/*
 * Runs the main dialog as the whole run loop, giving it the card issuer binding, the window icons
 * and a way to show the about box; the exit status is always 0.
 */
#include "app/veltrane_app.h"

#include "app/about_dlg.h"
#include "app/app_icons.h"
#include "app/run_main_dialog.h"

namespace veltrane {

int CVeltraneApp::OnRun() {
  CardIssuerLibCalls issuer(CardIssuer());
  DialogServices services;
  services.cardIssuer = &issuer;
  services.icons = WindowIcons();
  services.showAbout = [](wxWindow* parent) {
    CAboutDlg about(parent, CardIssuer().LibraryPath());
    about.ShowModal();
  };
  RunMainDialog(std::move(services));
  return 0;
}

}  // namespace veltrane
