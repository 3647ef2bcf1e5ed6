// Answers every modal dialog at once and remembers the message boxes among
// them: the wx boxes are tested without anyone to press their buttons.
#pragma once

#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include <string>
#include <vector>

#include "ui/wx_text.h"

namespace veltrane::test {

class BoxCatcher : public wxModalDialogHook {
 public:
  BoxCatcher() { Register(); }
  ~BoxCatcher() override { Unregister(); }

  struct Seen {
    std::string text, caption, ok;
  };
  std::vector<Seen> seen;

 protected:
  int Enter(wxDialog* dialog) override {
    if (auto* box = dynamic_cast<wxMessageDialog*>(dialog))
      seen.push_back({ToUtf8(box->GetMessage()), ToUtf8(box->GetTitle()), ToUtf8(box->GetOKLabel())});
    return wxID_OK;
  }
  void Exit(wxDialog*) override {}
};

}  // namespace veltrane::test
