// The card buttons of the main dialog.
#include "card/card_operations.h"
#include "ui/veltrane_dlg.h"

namespace veltrane {

void CVeltraneDlg::OnInitCard() {
  // A card written with a password that failed the check would not open the
  // reader it is meant for.
  if (!CollectSettings(settings_)) return;
  InitCard(settings_, *card_issuer_, *ui_log_, *boxes_);
}

void CVeltraneDlg::OnReadCardNumber() {
  // Reading needs no password; only the Wiegand choice matters.
  CollectSettings(settings_);
  ReadCardNumber(settings_[DeviceSettings::kWiegand], *card_issuer_, *ui_log_, *boxes_);
}

void CVeltraneDlg::OnCopyWiegand() { CopyWiegand(*clipboard_, *boxes_); }

}  // namespace veltrane
