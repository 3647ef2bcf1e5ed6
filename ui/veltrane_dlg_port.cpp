// The port list and the open/close button of the main dialog.
#include <algorithm>

#include <wx/button.h>
#include <wx/combobox.h>

#include "serial/port_url.h"
#include "ui/veltrane_dlg.h"
#include "ui/wx_text.h"

namespace veltrane {

std::vector<PortItem> CVeltraneDlg::ReadPorts() const {
  return services_.listPorts ? services_.listPorts() : ListSerialPorts();
}

void CVeltraneDlg::FillPortList() {
  port_items_ = ReadPorts();
  // The list keeps itself in text order: COM10 before COM2.
  for (const PortItem& item : port_items_) controls_.portList->Append(FromUtf8(item.ItemText()));
}

void CVeltraneDlg::RefreshPortList() {
  wxComboBox* list = controls_.portList;
  std::vector<PortItem> fresh = ReadPorts();
  const int chosen = ParsePortNumber(ToUtf8(list->GetStringSelection()));
  // The chosen port stays in the list while it is chosen, even unplugged (an
  // open port whose adapter was pulled out, say): its selection and number
  // stay what they were until the user picks another one.
  const auto listed = [&](int number) {
    return std::any_of(fresh.begin(), fresh.end(), [&](const PortItem& p) { return p.number == number; });
  };
  if (chosen != 0 && !listed(chosen)) {
    for (const PortItem& item : port_items_) {
      if (item.number != chosen) continue;
      fresh.push_back(item);
      std::sort(fresh.begin(), fresh.end(),
                [](const PortItem& a, const PortItem& b) { return a.ItemText() < b.ItemText(); });
      break;
    }
  }
  port_items_ = std::move(fresh);

  // The list sorts what it is given; compare as sorted sets.
  std::vector<std::string> texts;
  for (const PortItem& item : port_items_) texts.push_back(item.ItemText());
  std::vector<std::string> shown;
  for (unsigned i = 0; i < list->GetCount(); ++i) shown.push_back(ToUtf8(list->GetString(i)));
  std::sort(texts.begin(), texts.end());
  std::sort(shown.begin(), shown.end());
  // Rebuilding an unchanged list would only make an open drop-down flicker.
  if (texts != shown) {
    list->Clear();
    for (const std::string& text : texts) list->Append(FromUtf8(text));
    for (unsigned i = 0; chosen != 0 && i < list->GetCount(); ++i) {
      if (ParsePortNumber(ToUtf8(list->GetString(i))) == chosen) list->SetSelection(static_cast<int>(i));
    }
  }
  // The device behind a number, or its product name, may have changed.
  UpdatePortToolTip();
}

void CVeltraneDlg::SelectRememberedPort(int stored) {
  std::vector<std::string> texts;
  for (unsigned i = 0; i < controls_.portList->GetCount(); ++i)
    texts.push_back(ToUtf8(controls_.portList->GetString(i)));
  const int index = FindRememberedPort(texts, stored);
  if (index >= 0) controls_.portList->SetSelection(index);
  // A remembered port whose device is absent today stays remembered: exit
  // writes it back unless the user picks another port.
  current_port_ = stored;
  UpdatePortToolTip();
}

void CVeltraneDlg::OnPortSelChange() {
  current_port_ = ParsePortNumber(ToUtf8(controls_.portList->GetStringSelection()));
  if (opener_.Pending()) {
    // The port is the opener's until its open returns; the change then
    // closes it, as it would have closed a port that opened at once.
    close_after_open_ = true;
  } else if (port_open_) {
    // The caption stays "关闭串口" although the port closes: a click then
    // opens the newly chosen port.
    port_->RequestShutdown();
    port_open_ = false;
  }
  UpdatePortToolTip();
}

void CVeltraneDlg::OnOpenClosePort() {
  // One open at a time: the button is disabled while a device server's open
  // runs, but a click may already have been on its way.
  if (opener_.Pending()) return;
  if (port_open_) {
    port_->RequestShutdown();
    port_open_ = false;
    controls_.openClosePort->SetLabel(FromUtf8(kOpenPortCaption));
    return;
  }
  const int number = ParsePortNumber(ToUtf8(controls_.portList->GetStringSelection()));
  const std::string path = port_->DevicePath(number);
  // A local line opens at once; a device server means a name lookup, a
  // connect and a negotiation, each of which may take seconds.
  if (IsPortUrl(path)) {
    StartNetworkOpen(number, path);
    return;
  }
  FinishOpen(port_->OpenPort(this, number, path));
}

void CVeltraneDlg::StartNetworkOpen(int number, const std::string& url) {
  close_after_open_ = false;
  EnablePortControls(false);
  opener_.Start(*port_, this, number, url, [this](bool opened) {
    if (ending_) {
      // The window was closed meanwhile: nothing to show, nothing to keep.
      if (opened) port_->ClosePort();
    } else {
      FinishOpen(opened);
    }
    // After the failure box, if any: the controls come back with the outcome.
    EnablePortControls(true);
  });
}

void CVeltraneDlg::FinishOpen(bool opened) {
  const bool closeNow = close_after_open_;
  close_after_open_ = false;
  if (opened) {
    port_->StartEventThread();
    controls_.openClosePort->SetLabel(FromUtf8(kClosePortCaption));
    port_open_ = true;
    if (closeNow) {
      // Closed, the caption kept: as after a change of selection.
      port_->RequestShutdown();
      port_open_ = false;
    }
    return;
  }
  boxes_->Show(PortOpenFailureText(port_->LastOpenError()), "", BoxIcon::kNone);
}

void CVeltraneDlg::EnablePortControls(bool enable) {
  wxWindow* button = controls_.openClosePort;
  wxWindow* list = controls_.portList;
  if (!enable) {
    // A disabled control drops the keyboard focus, and a window without a
    // focused control takes no keys at all (Esc would not close it): the
    // log box holds the focus meanwhile, as it does at start.
    wxWindow* focus = FindFocus();
    port_focus_ = focus == button || focus == list ? focus : nullptr;
    if (port_focus_ != nullptr) controls_.logBox->SetFocus();
  }
  button->Enable(enable);
  list->Enable(enable);
  if (enable && port_focus_ != nullptr) {
    port_focus_->SetFocus();
    port_focus_ = nullptr;
  }
}

void CVeltraneDlg::UpdatePortToolTip() {
  const int number = ParsePortNumber(ToUtf8(controls_.portList->GetStringSelection()));
  std::string tip;
  for (const PortItem& item : port_items_) {
    if (item.number != number) continue;
    tip = item.device;
    if (!item.description.empty()) tip += "\n" + item.description;
    break;
  }
  if (tip.empty())
    controls_.portList->UnsetToolTip();
  else
    controls_.portList->SetToolTip(FromUtf8(tip));
}

long CVeltraneDlg::OnPortMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == WM_PORT_RXCHAR) return OnPortRxChar(wParam, lParam);
  return 0;
}

long CVeltraneDlg::OnPortRxChar(uintptr_t wParam, intptr_t) {
  transaction_.ring().Push(static_cast<uint8_t>(wParam & 0xFF));
  return 0;
}

}  // namespace veltrane
