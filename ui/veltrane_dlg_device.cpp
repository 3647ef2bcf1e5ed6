// The two device requests of the main dialog: send the settings, read them.
#include <wx/utils.h>

#include "config/config_file.h"
#include "device/frames.h"
#include "ui/veltrane_dlg.h"

namespace veltrane {

namespace {
// The pause before a request is queued, on this thread: bytes the port
// delivers meanwhile wait and land in the ring after the discard.
constexpr unsigned long kRequestPauseMs = 100;
}  // namespace

bool CVeltraneDlg::StartRequest(const uint8_t* frame, std::size_t length) {
  if (!port_open_) {
    boxes_->Show(kOpenPortFirstText, "", BoxIcon::kNone);
    return false;
  }
  wxMilliSleep(kRequestPauseMs);
  // Queues the frame, empties the ring and starts the waiter, which shows
  // "数据已经发送" at once.
  transaction_.Start(frame, length);
  return true;
}

void CVeltraneDlg::OnSendToDevice() {
  // Settings that failed the password check are not sent, and not saved.
  if (!CollectSettings(settings_)) return;
  const WriteRequest frame = BuildWriteRequest(settings_);
  if (!StartRequest(frame.data(), frame.size())) return;
  // The request is on its way whatever happens to the file; a failed save
  // is only reported.
  ReportConfigSave(SaveConfig(settings_, config_path_));
}

void CVeltraneDlg::ReportConfigSave(const FileStatus& status) {
  if (!status.ok()) boxes_->Show(ConfigSaveFailureText(status), "", BoxIcon::kWarning);
}

void CVeltraneDlg::OnReadDevice() {
  const ReadRequest frame = BuildReadRequest();
  StartRequest(frame.data(), frame.size());
}

}  // namespace veltrane
