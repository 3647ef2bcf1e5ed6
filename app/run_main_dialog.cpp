#include "app/run_main_dialog.h"

#include "config/config_file.h"

namespace veltrane {

int RunMainDialog(DialogServices services) {
  CVeltraneDlg dialog(std::move(services));
  const int result = dialog.ShowModal();
  if (result == wxID_CANCEL)
    dialog.ReportConfigSave(SavePortNumber(dialog.CurrentPortNumber(), dialog.ConfigPath()));
  // Leaving the scope destroys the dialog: the waiter has stopped with the
  // modal run, the port's event thread stops and the port closes.
  return result;
}

}  // namespace veltrane
