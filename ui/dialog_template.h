// The main dialog's window and controls as data: identifiers, kinds,
// captions and positions in dialog units, in the order that is also the
// keyboard tab order.
#pragma once

#include <array>

namespace veltrane {

// Control identifiers of the main dialog.
enum ControlId : int {
  kIdSendToDevice = 1002,
  kIdReadDevice = 1003,
  kIdPortList = 1004,
  kIdWiegandList = 1005,
  kIdLogBox = 1006,
  kIdRepeatBlock = 1011,
  kIdPassword = 1012,
  kIdDelay = 1014,
  kIdCardSync = 1020,
  kIdChannel1 = 1028,
  kIdChannel2 = 1029,
  kIdChannel3 = 1030,
  kIdTriggerList = 1031,
  kIdOpenClosePort = 1032,
  kIdWorkModeList = 1033,
  kIdCopyWiegand = 1064,
  kIdReadCardNumber = 1066,
  kIdInitCard = 1180,
  kIdRemote = 1181,
  kIdOutputEnable = 1182,
  kIdEnhance = 1184,
  kIdSensitivity = 1186,
  kIdDistance = 1187,
};

// The about command of the window menu (the context menu on GTK).
constexpr int kIdAbout = 16;

enum class ControlKind {
  kLogBox,        // multi-line, read-only, vertical scroll bar
  kButton,
  kLabel,
  kPortList,      // drop-down with edit field, sorted
  kDropDown,      // drop-down with edit field
  kText,          // single-line
  kReadOnlyText,  // single-line, read-only
  kCheckBox,
  kSlider,        // horizontal, tick marks on both sides
  kGroupBox,
};

enum class ControlGroup { kNone, kDevice, kCard };

struct ControlDef {
  int id;  // 0 for labels and group boxes
  ControlKind kind;
  const char* caption;  // UTF-8, "" where the control has none
  int x, y, width, height;  // dialog units
  ControlGroup group;
  // The name assistive technology reads for controls that show no caption
  // of their own (their label's text); null for the rest.
  const char* accessibleName;
};

constexpr int kMainDialogWidth = 389;   // dialog units
constexpr int kMainDialogHeight = 282;
constexpr int kDialogFontPoints = 9;

extern const char* const kMainDialogCaption;  // "免掏卡工具软件"

extern const std::array<ControlDef, 37> kMainDialogTemplate;

// The entry of the table with this identifier; null for unknown ones.
const ControlDef* FindControlDef(int id);

}  // namespace veltrane
