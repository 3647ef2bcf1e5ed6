/*
 * Holds the main dialog's caption and its 37 control rows. Each row gives an identifier, kind,
 * caption, dialog-unit rectangle, group and, for controls without a caption of their own, an
 * accessible name. Row order is tab order, and FindControlDef searches the rows linearly by
 * identifier.
 */
#include "ui/dialog_template.h"

namespace veltrane {

namespace {
using K = ControlKind;
// kDev rows lie inside the 设备设置 box and kCard rows inside the 卡片设置 box; kOut rows, the two boxes
// included, belong to neither.
constexpr ControlGroup kOut = ControlGroup::kNone;
constexpr ControlGroup kDev = ControlGroup::kDevice;
constexpr ControlGroup kCard = ControlGroup::kCard;
}  // namespace

// u8 keeps the caption's bytes UTF-8 whatever the compiler's narrow execution character set.
const char* const kMainDialogCaption = u8"免掏卡工具软件";

// The drop-down heights (23 for the trigger and work-mode lists, 12 for Wiegand) include the open
// list and are capped at 14 when placed. The group boxes come last here but are created first, so
// they lie beneath the controls.
const std::array<ControlDef, 37> kMainDialogTemplate = {{
    {kIdLogBox, K::kLogBox, "", 228, 39, 153, 178, kOut, u8"日志"},
    {kIdReadDevice, K::kButton, u8"读取设备", 124, 128, 44, 21, kDev, nullptr},
    {0, K::kLabel, u8" 选择串口：", 218, 19, 39, 11, kOut, nullptr},
    {kIdPortList, K::kPortList, "", 264, 17, 47, 15, kOut, u8"选择串口"},
    {kIdSendToDevice, K::kButton, u8" 发送至设备", 42, 129, 44, 21, kDev, nullptr},
    {kIdOpenClosePort, K::kButton, u8"打开串口", 319, 14, 49, 17, kOut, nullptr},
    {kIdCopyWiegand, K::kButton, u8"复制韦根号码", 313, 237, 50, 21, kOut, nullptr},
    {0, K::kLabel, u8"密码:", 38, 27, 18, 10, kDev, nullptr},
    {kIdPassword, K::kText, "", 65, 24, 30, 13, kDev, u8"密码"},
    {0, K::kLabel, u8"通道：", 34, 66, 22, 9, kDev, nullptr},
    {kIdChannel1, K::kCheckBox, u8"通道1", 61, 66, 31, 11, kDev, nullptr},
    {kIdChannel2, K::kCheckBox, u8"通道2", 95, 66, 31, 11, kDev, nullptr},
    {kIdChannel3, K::kCheckBox, u8"通道3", 129, 66, 31, 11, kDev, nullptr},
    {0, K::kLabel, u8" 触发方式：", 114, 45, 37, 10, kDev, nullptr},
    {kIdTriggerList, K::kDropDown, "", 157, 43, 35, 23, kDev, u8"触发方式"},
    {0, K::kLabel, u8"工作模式：", 22, 45, 34, 10, kDev, nullptr},
    {kIdWorkModeList, K::kDropDown, "", 65, 43, 35, 23, kDev, u8"工作模式"},
    {kIdRepeatBlock, K::kCheckBox, u8"屏蔽卡重复响应", 35, 85, 59, 11, kDev, nullptr},
    {kIdCardSync, K::kCheckBox, u8"同步卡号", 105, 85, 39, 11, kDev, nullptr},
    {kIdEnhance, K::kCheckBox, u8"增强卡灵敏度", 34, 180, 54, 9, kCard, nullptr},
    {0, K::kLabel, u8"高", 99, 196, 8, 9, kCard, nullptr},
    {kIdSensitivity, K::kSlider, "", 33, 211, 78, 16, kCard, u8"灵敏度"},
    {0, K::kLabel, u8"较高", 74, 196, 15, 9, kCard, nullptr},
    {0, K::kLabel, u8"中", 57, 196, 8, 9, kCard, nullptr},
    {0, K::kLabel, u8"低", 37, 196, 8, 9, kCard, nullptr},
    {kIdDistance, K::kReadOnlyText, "", 134, 213, 32, 14, kCard, u8"预估距离( 厘米)"},
    {0, K::kLabel, u8"预估距离( 厘米):", 119, 194, 53, 11, kCard, nullptr},
    {0, K::kLabel, u8"韦根协议：", 118, 25, 35, 9, kDev, nullptr},
    {kIdWiegandList, K::kDropDown, "", 157, 23, 35, 12, kDev, u8"韦根协议"},
    {kIdRemote, K::kCheckBox, u8"启用遥控", 155, 105, 40, 9, kDev, nullptr},
    {kIdOutputEnable, K::kCheckBox, u8"启用输出", 34, 106, 39, 9, kDev, nullptr},
    {0, K::kLabel, u8"延时时间:", 79, 107, 33, 9, kDev, nullptr},
    {kIdDelay, K::kText, "", 115, 105, 29, 11, kDev, u8"延时时间"},
    {kIdInitCard, K::kButton, u8"初始化卡片", 80, 239, 44, 21, kCard, nullptr},
    {kIdReadCardNumber, K::kButton, u8"读卡号", 242, 237, 44, 21, kOut, nullptr},
    {0, K::kGroupBox, u8"卡片设置", 7, 163, 202, 106, kOut, nullptr},
    {0, K::kGroupBox, u8"设备设置", 7, 7, 202, 151, kOut, nullptr},
}};

const ControlDef* FindControlDef(int id) {
  // Every label and both group boxes use identifier 0, so it names no row and yields null;
  // otherwise the first row with the id is returned, or null if none has it.
  if (id == 0) return nullptr;
  for (const ControlDef& def : kMainDialogTemplate)
    if (def.id == id) return &def;
  return nullptr;
}

}  // namespace veltrane
