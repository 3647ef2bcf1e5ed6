// The tool's one working window: the reader's settings as controls, the
// serial port controls, the device and card buttons and the log box.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/iconbndl.h>

#include "card/card_issuer_calls.h"
#include "card/clipboard.h"
#include "common/cancel_token.h"
#include "common/message_box.h"
#include "common/ui_call.h"
#include "config/file_access.h"
#include "device/device_settings.h"
#include "device/device_transaction.h"
#include "serial/open_failure_text.h"
#include "serial/port_device.h"
#include "serial/port_list.h"
#include "serial/serial_port.h"
#include "ui/dialog_layout.h"
#include "ui/dialog_values.h"
#include "ui/port_opener.h"
#include "ui/value_exchange.h"
#include "ui/wx_log_sink.h"

class wxKeyEvent;
class wxCloseEvent;
class wxContextMenuEvent;
class wxInitDialogEvent;

namespace veltrane {

// What the dialog uses from outside; the application plugs in the real
// system, tests plug in fakes. Null or empty members fall back to the
// defaults noted beside them.
struct DialogServices {
  std::function<std::vector<PortItem>()> listPorts;  // empty: ListSerialPorts()
  PortResolver resolveDevice;                         // empty: the system's port map
  // The port's platform half; empty: this system's local lines and device
  // servers with their usual limits.
  std::function<std::unique_ptr<PortDevice>()> portDevice;
  CardIssuerCalls* cardIssuer = nullptr;              // null: card buttons report "发卡器未接上"
  Clipboard* clipboard = nullptr;                     // null: the system clipboard
  MessageBoxes* boxes = nullptr;                      // null: wx boxes owned by the dialog
  wxIconBundle icons;                                 // the window's icons
  std::function<void(wxWindow* parent)> showAbout;    // the about box
};

extern const char kOpenPortFirstText[];   // "请打开串口"
extern const char kOpenPortCaption[];     // "打开串口"
extern const char kClosePortCaption[];    // "关闭串口"
extern const char kAboutMenuText[];       // "关于 Veltrane(&A)..."
extern const char kLogCopyText[];         // "复制(&C)"
extern const char kLogSelectAllText[];    // "全选(&S)"
extern const char kLogClearText[];        // "清除(&L)"

// The log box's items of the context menu (beside the about item).
enum LogMenuId { kIdLogCopy = 17, kIdLogSelectAll = 18, kIdLogClear = 19 };

class CVeltraneDlg : public wxDialog, public PortOwner {
 public:
  explicit CVeltraneDlg(DialogServices services, wxWindow* parent = nullptr);
  ~CVeltraneDlg() override;

  // The settings record refreshed from the controls. False when the password
  // check failed; the record is filled all the same from the values as they
  // stand, the way the check left them.
  bool CollectSettings(DeviceSettings& record);

  // The port number exit remembers: the one chosen, else the one loaded.
  int CurrentPortNumber() const { return current_port_; }
  const std::string& ConfigPath() const { return config_path_; }

  // What the tests observe; the tool itself uses none of these.
  const DeviceSettings& Settings() const { return settings_; }
  bool PortOpen() const { return port_open_; }
  // Whether a device server's open runs on its worker thread.
  bool PortOpening() const { return opener_.Pending(); }
  const MainDialogControls& Controls() const { return controls_; }
  // Whether the waiter of the last device request still runs.
  bool ReplyWaiterRunning() const { return transaction_.Running(); }

  // PortOwner
  long OnPortMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  const UiCall& PortCall() override { return ui_call_; }
  MessageBoxes* PortMessageBoxes() override { return boxes_; }
  // The message box for a config.ini save that failed; nothing when it worked.
  void ReportConfigSave(const FileStatus& status);

  // Event handlers, public so that the shell and tests can reach them the
  // way a click does.
  void OnSendToDevice();
  void OnReadDevice();
  long OnPortRxChar(uintptr_t wParam, intptr_t lParam);
  void OnPortSelChange();
  // The port list read again as it drops down: a reader plugged in after
  // start appears; the chosen port keeps its selection and number.
  void RefreshPortList();
  void OnOpenClosePort();
  void OnTriggerSelChange();
  void OnEnhanceClick();
  void OnSensitivityChange();
  void OnInitCard();
  void OnReadCardNumber();
  void OnCopyWiegand();
  void OnAbout();
  // The log box's context menu items.
  void OnLogCopy();
  void OnLogSelectAll();
  void OnLogClear();

 private:
  void BindValues();
  void BindEvents();
  void OnInitDialogEvent(wxInitDialogEvent& event);
  void InitialiseDialog();
  std::vector<PortItem> ReadPorts() const;
  void FillPortList();
  void SelectRememberedPort(int stored);
  void FillOptionLists();
  void ShowRecordInControls();
  void ApplyTriggerRuleToControls(int triggerIndex);
  void UpdateDistance();
  void UpdatePortToolTip();
  bool StartRequest(const uint8_t* frame, std::size_t length);
  // What the window does once an open has returned, whichever thread ran it.
  void FinishOpen(bool opened);
  void StartNetworkOpen(int number, const std::string& url);
  void EnablePortControls(bool enable);
  std::string OpenFailureText() const;

  void OnCharHook(wxKeyEvent& event);
  void OnCloseWindow(wxCloseEvent& event);
  void OnContextMenu(wxContextMenuEvent& event);
  // Ends the modal run (or hides a modeless dialog) after the waiter stopped.
  void EndWith(int result);

  DialogServices services_;
  std::unique_ptr<MessageBoxes> own_boxes_;
  std::unique_ptr<Clipboard> own_clipboard_;
  std::unique_ptr<CardIssuerCalls> own_card_issuer_;
  MessageBoxes* boxes_;
  Clipboard* clipboard_;
  CardIssuerCalls* card_issuer_;

  // How the port's and the waiter's threads reach this thread.
  UiCall ui_call_;

  std::unique_ptr<CSerialPort> port_;
  // A device server's open in progress; abandoned before the port goes.
  PortOpener opener_;
  // The selection changed while that open ran: once it has opened, the
  // port closes as if the change had come after it.
  bool close_after_open_ = false;
  // The port control that had the focus when that open started.
  wxWindow* port_focus_ = nullptr;
  bool port_open_ = false;
  int current_port_ = 0;
  std::string config_path_;
  std::vector<PortItem> port_items_;
  DeviceSettings settings_;

  MainDialogControls controls_;
  DialogValues values_;
  ValueExchange exchange_;

  // The device requests: the ring the received bytes go into and the waiter.
  DeviceTransaction transaction_;
  // The waiter writes through a sink that gives up when the waiter is
  // stopped; the handlers on this thread write through one that never does.
  CancelToken ui_token_;
  std::unique_ptr<WxLogSink> waiter_log_;
  std::unique_ptr<WxLogSink> ui_log_;
  bool initialised_ = false;
  // The run was ended (Esc, Enter, the close box): an open's outcome that
  // comes now is dropped.
  bool ending_ = false;
};

}  // namespace veltrane
