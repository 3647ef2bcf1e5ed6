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

// What a card operation came to, as values: the window formats its texts
// from it, the command-line tool its own output.
struct CardResult {
  int code = 0;           // the issuer's result code (CardIssuerCode, or another one)
  CardParamBlock block;   // as the library left it (a read's card number, sensitivity, version)
  bool ok() const { return Is(CardIssuerCode::kCarriedOut); }
  bool Is(CardIssuerCode named) const { return IsCardIssuerCode(code, named); }
  // The four card-number bytes as eight hex digits, "00BC614E".
  std::string CardNumberHex() const;
  int SensitivityLevel() const;  // the card's level code, 0 highest
  bool EnhanceOn() const;
  int Version() const;
};

// The issuer's calls alone, as values: no log text, no box, no buzzer.
// Writes the system's radio address, the device password and the sensitivity
// setting of `settings` onto the card on the issuer.
CardResult WriteInitBlock(const DeviceSettings& settings, CardIssuerCalls& issuer);
// Reads the card on the issuer: its number, sensitivity and version.
CardResult ReadCardBlock(CardIssuerCalls& issuer);
// The one beep a card operation ends with: success or failure.
void SoundCardOutcome(const CardResult& result, CardIssuerCalls& issuer);

// The window's card buttons on top of those: WriteInitBlock shown as the
// window does: the log text, then the buzzer, then (on failure) the error box.
CardResult InitCard(const DeviceSettings& settings, CardIssuerCalls& issuer, LogSink& log, MessageBoxes& boxes);

// Reads the card on the issuer and shows its report; `wiegand` is the Wiegand
// byte of the freshly collected settings.
CardResult ReadCardNumber(uint8_t wiegand, CardIssuerCalls& issuer, LogSink& log, MessageBoxes& boxes);

// Puts LastWiegandNumber on the clipboard as bare text.
void CopyWiegand(Clipboard& clipboard, MessageBoxes& boxes);

}  // namespace veltrane
