// The exchange between the dialog's value members and its controls: a table
// of bindings walked in order, in one of two directions. Reading copies the
// controls into the members and checks what has a range; the first failed
// check tells the user, puts the focus on the offending box with its text
// selected and stops the walk, so later members keep their values. Writing
// copies every member into its control and checks nothing.
#pragma once

#include <functional>
#include <string>
#include <vector>

class wxCheckBox;
class wxTextCtrl;
class wxWindow;

namespace veltrane {

class MessageBoxes;

class ValueExchange {
 public:
  explicit ValueExchange(MessageBoxes& boxes) : boxes_(boxes) {}
  ValueExchange(const ValueExchange&) = delete;
  ValueExchange& operator=(const ValueExchange&) = delete;

  // A control used directly by the dialog (lists, the slider, the log box):
  // it holds its place in the order and copies nothing.
  void BindControl(wxWindow* control);
  // Check state as 0 or 1; a member other than 0 shows as checked.
  void BindCheck(wxCheckBox* box, int* member);
  // Text, UTF-8.
  void BindText(wxTextCtrl* box, std::string* member);
  // Whole decimal number, then min <= member <= max.
  void BindInt(wxTextCtrl* box, int* member, int min, int max);

  // Controls to members; false when a check failed and the walk stopped.
  bool Read();
  // Members to controls.
  void Write();

 private:
  struct Binding {
    std::function<bool()> read;
    std::function<void()> write;
  };
  std::vector<Binding> bindings_;
  MessageBoxes& boxes_;
};

}  // namespace veltrane
