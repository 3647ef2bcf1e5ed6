/*
 * Builds each binding as a pair of closures over the control and the member, kept in the order of
 * the Bind calls, so that order is both the read order and where a failed check stops the walk.
 */
#include "ui/value_exchange.h"

#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include <optional>

#include "common/decimal.h"
#include "common/message_box.h"
#include "ui/settings_rules.h"
#include "ui/wx_text.h"

namespace veltrane {

void ValueExchange::BindControl(wxWindow*) {
  // A read that always succeeds and a write that does nothing, so the control only fills its slot
  // in the order.
  bindings_.push_back({[] { return true; }, [] {}});
}

void ValueExchange::BindCheck(wxCheckBox* box, int* member) {
  bindings_.push_back({[box, member] {
                         *member = box->GetValue() ? 1 : 0;
                         return true;
                       },
                       [box, member] { box->SetValue(*member != 0); }});
}

void ValueExchange::BindText(wxTextCtrl* box, std::string* member) {
  bindings_.push_back({[box, member] {
                         *member = ToUtf8(box->GetValue());
                         return true;
                       },
                       // ChangeValue: writing a value is not an edit by the user.
                       [box, member] { box->ChangeValue(FromUtf8(*member)); }});
}

void ValueExchange::BindInt(wxTextCtrl* box, int* member, int min, int max) {
  bindings_.push_back({[this, box, member, min, max] {
                         const std::optional<int> value = ParseWholeDecimal(ToUtf8(box->GetValue()));
                         const bool number = value.has_value();
                         // A number out of range is still stored before the warning, while text
                         // that is not a whole number leaves the member as it was.
                         if (number) *member = *value;
                         if (number && *value >= min && *value <= max) return true;
                         boxes_.Show(number ? IntegerRangeText(min, max) : NotAnIntegerText(), "",
                                     BoxIcon::kWarning);
                         box->SetFocus();
                         box->SelectAll();
                         return false;
                       },
                       [box, member] { box->ChangeValue(std::to_string(*member)); }});
}

bool ValueExchange::Read() {
  // Bindings after the first failure are not read at all.
  for (const Binding& binding : bindings_)
    if (!binding.read()) return false;
  return true;
}

void ValueExchange::Write() {
  for (const Binding& binding : bindings_) binding.write();
}

}  // namespace veltrane
