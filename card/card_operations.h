// The three card buttons: initialise a card, read a card, copy the Wiegand
// number of the last card read. They run on the user-interface thread and
// reach the issuer, the log box, the message boxes and the clipboard only
// through the interfaces below.
#pragma once

#include <cstdint>
#include <string>

#include "card/card_issuer_calls.h"
#include "card/card_issuer_error.h"
#include "card/card_param_block.h"
#include "card/card_report.h"
#include "card/clipboard.h"
#include "card/sensitivity_names.h"
#include "common/log_sink.h"
#include "common/message_box.h"
#include "device/device_settings.h"

namespace veltrane {

// Wiegand number of the last successful read, formatted with the Wiegand
// setting of that read ("" when it had none). A failed read keeps it.
extern std::string LastWiegandNumber;

extern const char kCardInitDoneText[];     // "卡片设置成功"
extern const char kReadCardFirstText[];    // "请读卡片"
extern const char kCopyDoneText[];         // "复制成功"
extern const char kCopyFailedText[];       // "复制失败"

// Writes the system's radio address, the device password and the sensitivity
// setting of `settings` onto the card on the issuer.
void InitCard(const DeviceSettings& settings, CardIssuerCalls& issuer, LogSink& log, MessageBoxes& boxes);

// Reads the card on the issuer and shows its report; `wiegand` is the Wiegand
// byte of the freshly collected settings.
void ReadCardNumber(uint8_t wiegand, CardIssuerCalls& issuer, LogSink& log, MessageBoxes& boxes);

// Puts LastWiegandNumber on the clipboard as bare text.
void CopyWiegand(Clipboard& clipboard, MessageBoxes& boxes);

}  // namespace veltrane
