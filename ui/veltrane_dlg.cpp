#include "ui/veltrane_dlg.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include "config/config_file.h"
#include "ui/dialog_template.h"
#include "ui/option_tables.h"
#include "ui/settings_rules.h"
#include "ui/wx_clipboard.h"
#include "ui/wx_message_boxes.h"
#include "ui/wx_text.h"

namespace veltrane {

const char kOpenPortFirstText[] = u8"请打开串口";
const char kOpenPortCaption[] = u8"打开串口";
const char kClosePortCaption[] = u8"关闭串口";
const char kAboutMenuText[] = u8"关于 Veltrane(&A)...";
const char kLogCopyText[] = u8"复制(&C)";
const char kLogSelectAllText[] = u8"全选(&S)";
const char kLogClearText[] = u8"清除(&L)";

namespace {

// Title bar with close box and a sizing border; no minimise or maximise.
constexpr long kDialogStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER;

wxFont DialogFont() {
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  font.SetPointSize(kDialogFontPoints);
  return font;
}

void PostToUiThread(std::function<void()> call) {
  if (wxTheApp) wxTheApp->CallAfter(std::move(call));
}

// Stands in when no issuer is plugged in: every command finds no issuer.
class NoCardIssuer final : public CardIssuerCalls {
 public:
  int8_t WriteCardData(uint8_t*) override { return 1; }
  void ControlBuzzer(int32_t, int32_t) override {}
};

}  // namespace

CVeltraneDlg::CVeltraneDlg(DialogServices services, wxWindow* parent)
    : services_(std::move(services)),
      own_boxes_(services_.boxes ? nullptr
                                 : std::make_unique<WxMessageBoxes>([this]() -> wxWindow* { return this; })),
      own_clipboard_(services_.clipboard ? nullptr : std::make_unique<WxClipboard>()),
      own_card_issuer_(services_.cardIssuer ? nullptr : std::make_unique<NoCardIssuer>()),
      boxes_(services_.boxes ? services_.boxes : own_boxes_.get()),
      clipboard_(services_.clipboard ? services_.clipboard : own_clipboard_.get()),
      card_issuer_(services_.cardIssuer ? services_.cardIssuer : own_card_issuer_.get()),
      ui_call_(PostToUiThread),
      port_(services_.portDevice
                ? std::make_unique<CSerialPort>(services_.resolveDevice, services_.portDevice())
                : std::make_unique<CSerialPort>(services_.resolveDevice)),
      opener_(ui_call_),
      exchange_(*boxes_),
      transaction_([this](const uint8_t* frame, std::size_t length) {
        port_->QueueWrite(frame, length);
      }) {
  Create(parent, wxID_ANY, FromUtf8(kMainDialogCaption), wxDefaultPosition, wxDefaultSize,
         kDialogStyle);
  // Dialog units are measured in the dialog's font, so it is set first.
  SetFont(DialogFont());
  controls_ = BuildMainDialogControls(this);
  waiter_log_ = std::make_unique<WxLogSink>(controls_.logBox, ui_call_, transaction_.token());
  transaction_.SetLog(waiter_log_.get());
  ui_log_ = std::make_unique<WxLogSink>(controls_.logBox, ui_call_, ui_token_);
  BindValues();
  BindEvents();
}

CVeltraneDlg::~CVeltraneDlg() {
  // Nothing may write into the controls once they start going away: a
  // device server's open in progress is dropped first (what it opened is
  // closed), then the waiter ends, then the port's event thread.
  opener_.Abandon();
  transaction_.Stop();
  port_.reset();
}

void CVeltraneDlg::BindValues() {
  const MainDialogControls& c = controls_;
  ValueExchange& x = exchange_;
  x.BindControl(c.portList);
  x.BindControl(c.logBox);
  x.BindCheck(c.channel1, &values_.channel1);
  x.BindCheck(c.channel2, &values_.channel2);
  x.BindCheck(c.channel3, &values_.channel3);
  x.BindCheck(c.cardSync, &values_.cardSync);
  x.BindCheck(c.repeatBlock, &values_.repeatBlock);
  x.BindCheck(c.outputEnable, &values_.outputEnable);
  x.BindCheck(c.remote, &values_.remote);
  x.BindControl(c.wiegandList);
  x.BindText(c.delay, &values_.delayText);
  x.BindText(c.distance, &values_.distanceText);
  x.BindInt(c.password, &values_.password, kPasswordMin, kPasswordMax);
  x.BindControl(c.sensitivity);
  x.BindControl(c.triggerList);
  x.BindControl(c.workModeList);
  x.BindCheck(c.enhance, &values_.enhance);
}

void CVeltraneDlg::BindEvents() {
  auto click = [this](int id, void (CVeltraneDlg::*handler)()) {
    Bind(wxEVT_BUTTON, [this, handler](wxCommandEvent&) { (this->*handler)(); }, id);
  };
  click(kIdSendToDevice, &CVeltraneDlg::OnSendToDevice);
  click(kIdReadDevice, &CVeltraneDlg::OnReadDevice);
  click(kIdOpenClosePort, &CVeltraneDlg::OnOpenClosePort);
  click(kIdCopyWiegand, &CVeltraneDlg::OnCopyWiegand);
  click(kIdInitCard, &CVeltraneDlg::OnInitCard);
  click(kIdReadCardNumber, &CVeltraneDlg::OnReadCardNumber);
  Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { OnPortSelChange(); }, kIdPortList);
  Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { OnTriggerSelChange(); }, kIdTriggerList);
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnEnhanceClick(); }, kIdEnhance);
  Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { OnSensitivityChange(); }, kIdSensitivity);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnAbout(); }, kIdAbout);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnLogCopy(); }, kIdLogCopy);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnLogSelectAll(); }, kIdLogSelectAll);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnLogClear(); }, kIdLogClear);
  Bind(wxEVT_COMBOBOX_DROPDOWN, [this](wxCommandEvent&) { RefreshPortList(); }, kIdPortList);
  Bind(wxEVT_INIT_DIALOG, &CVeltraneDlg::OnInitDialogEvent, this);
  Bind(wxEVT_CHAR_HOOK, &CVeltraneDlg::OnCharHook, this);
  Bind(wxEVT_CLOSE_WINDOW, &CVeltraneDlg::OnCloseWindow, this);
  Bind(wxEVT_CONTEXT_MENU, &CVeltraneDlg::OnContextMenu, this);
}

void CVeltraneDlg::OnInitDialogEvent(wxInitDialogEvent&) {
  // ShowModal sends the event on every run; the dialog initialises once.
  if (initialised_) return;
  initialised_ = true;
  InitialiseDialog();
}

void CVeltraneDlg::InitialiseDialog() {
#ifdef __WXMSW__
  // Windows: the about item joins the window's system menu after a
  // separator; wx delivers its command as a menu event like any other.
  if (wxMenu* systemMenu = MSWGetSystemMenu()) {
    systemMenu->AppendSeparator();
    systemMenu->Append(kIdAbout, FromUtf8(kAboutMenuText));
  }
#endif
  // GTK has no system menu: the about item lives in the context menu (built
  // when it opens) and on F1, on every platform.
  if (services_.icons.IsOk()) SetIcons(services_.icons);
  port_open_ = false;
  FillPortList();
  FileStatus defaultsSaved;
  const int stored = LoadConfig(config_path_, settings_, &defaultsSaved);
  ReportConfigSave(defaultsSaved);
  SelectRememberedPort(stored);
  FillOptionLists();
  ShowRecordInControls();
  ApplyTriggerRuleToControls(settings_[DeviceSettings::kTriggerMode]);
  exchange_.Write();
  transaction_.ring().Reset();
  controls_.logBox->SetFocus();
}

void CVeltraneDlg::FillOptionLists() {
  auto fill = [](wxComboBox* list, const auto& names) {
    list->Clear();
    for (const char* name : names) list->Append(FromUtf8(name));
  };
  fill(controls_.triggerList, TriggerModeNames);
  fill(controls_.workModeList, WorkModeNames);
  fill(controls_.wiegandList, WiegandNames);
}

void CVeltraneDlg::ShowRecordInControls() {
  ListStates lists;
  ShowRecord(settings_, values_, lists);
  controls_.workModeList->SetSelection(lists.workMode);
  controls_.triggerList->SetSelection(lists.trigger);
  controls_.wiegandList->SetSelection(lists.wiegand);
  controls_.sensitivity->SetRange(0, kSliderMax);
  SetSliderTicks(controls_.sensitivity);
  controls_.sensitivity->SetValue(lists.slider);
}

void CVeltraneDlg::ApplyTriggerRuleToControls(int triggerIndex) {
  const bool enabled = ApplyTriggerRule(triggerIndex, values_);
  for (wxWindow* box : {static_cast<wxWindow*>(controls_.channel1), static_cast<wxWindow*>(controls_.channel2),
                        static_cast<wxWindow*>(controls_.channel3), static_cast<wxWindow*>(controls_.repeatBlock)})
    box->Enable(enabled);
}

void CVeltraneDlg::OnTriggerSelChange() {
  exchange_.Read();
  const int index = controls_.triggerList->GetSelection();
  ApplyTriggerRuleToControls(index);
  if (index == 0) exchange_.Write();
}

void CVeltraneDlg::UpdateDistance() {
  exchange_.Read();
  const int position = controls_.sensitivity->GetValue();
  values_.distanceText = std::to_string(DistanceFor(values_.enhance, position));
  exchange_.Write();
}

void CVeltraneDlg::OnEnhanceClick() { UpdateDistance(); }

void CVeltraneDlg::OnSensitivityChange() { UpdateDistance(); }

bool CVeltraneDlg::CollectSettings(DeviceSettings& record) {
  const bool checked = exchange_.Read();
  ListStates lists;
  lists.workMode = controls_.workModeList->GetSelection();
  lists.trigger = controls_.triggerList->GetSelection();
  lists.wiegand = controls_.wiegandList->GetSelection();
  lists.slider = controls_.sensitivity->GetValue();
  CollectRecord(values_, lists, record);
  return checked;
}

void CVeltraneDlg::OnAbout() {
  if (services_.showAbout) services_.showAbout(this);
}

void CVeltraneDlg::OnCharHook(wxKeyEvent& event) {
  switch (event.GetKeyCode()) {
    case WXK_ESCAPE:
      EndWith(wxID_CANCEL);
      return;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
      // A focused button takes Enter as its own click.
      if (dynamic_cast<wxButton*>(FindFocus())) break;
      if (exchange_.Read()) EndWith(wxID_OK);
      return;
    case WXK_F1:
      OnAbout();
      return;
    default:
      break;
  }
  event.Skip();
}

void CVeltraneDlg::OnCloseWindow(wxCloseEvent&) { EndWith(wxID_CANCEL); }

void CVeltraneDlg::OnContextMenu(wxContextMenuEvent& event) {
  wxMenu menu;
  // Opened on the log box, the menu also holds what a text box's own menu
  // would: the toolkit's menu gives way to this one.
  if (event.GetEventObject() == controls_.logBox) {
    wxTextCtrl* log = controls_.logBox;
    menu.Append(kIdLogCopy, FromUtf8(kLogCopyText))->Enable(log->CanCopy());
    menu.Append(kIdLogSelectAll, FromUtf8(kLogSelectAllText))->Enable(!log->IsEmpty());
    menu.Append(kIdLogClear, FromUtf8(kLogClearText))->Enable(!log->IsEmpty());
    menu.AppendSeparator();
  }
  menu.Append(kIdAbout, FromUtf8(kAboutMenuText));
  PopupMenu(&menu);
}

void CVeltraneDlg::OnLogCopy() {
  const wxString selected = controls_.logBox->GetStringSelection();
  if (!selected.empty()) clipboard_->SetText(ToUtf8(selected));
}

void CVeltraneDlg::OnLogSelectAll() { controls_.logBox->SelectAll(); }

void CVeltraneDlg::OnLogClear() { controls_.logBox->Clear(); }

void CVeltraneDlg::EndWith(int result) {
  // A device server's open still running is not waited for here: the
  // window goes at once, and the open is dropped when the dialog is
  // destroyed (or its outcome, should it come first).
  ending_ = true;
  transaction_.Stop();
  if (IsModal()) {
    EndModal(result);
  } else {
    SetReturnCode(result);
    Hide();
  }
}

}  // namespace veltrane
