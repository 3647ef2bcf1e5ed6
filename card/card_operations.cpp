/*
 * Implements the card buttons. WriteInitBlock and ReadCardBlock each fill a fresh zeroed
 * CardParamBlock and hand it to the issuer's WriteCardData. InitCard and ReadCardNumber add the
 * log text and one beep, plus the error box on failure. A successful read stores its Wiegand form
 * in LastWiegandNumber, which CopyWiegand later puts on the clipboard.
 */
#include "card/card_operations.h"

#include <cstdio>

namespace veltrane {

std::string LastWiegandNumber;

const char kCardInitDoneText[] = u8"卡片设置成功";
const char kReadCardFirstText[] = u8"请读卡片";
const char kCopyDoneText[] = u8"复制成功";
const char kCopyFailedText[] = u8"复制失败";

namespace {

constexpr int32_t kBuzzSuccess = 1;
constexpr int32_t kBuzzFailure = 2;

// Low byte first: 0x1234 at offset n gives 0x34 at n and 0x12 at n+1. The card number read back
// uses the opposite order.
void PutWord(CardParamBlock& block, std::size_t at, uint16_t value) {
  block[at] = static_cast<uint8_t>(value & 0xFF);
  block[at + 1] = static_cast<uint8_t>(value >> 8);
}

// The log is cleared first and the beep sounds before the box, because the box only returns once
// the user has closed it.
void ReportFailure(const CardResult& result, CardIssuerCalls& issuer, LogSink& log, MessageBoxes& boxes) {
  log.SetText("");
  SoundCardOutcome(result, issuer);
  ShowCardIssuerError(static_cast<int8_t>(result.code), boxes);
}

}  // namespace

std::string CardResult::CardNumberHex() const {
  const uint8_t* card = block.data() + CardParamBlock::kCardNumber;
  char hex[9];
  // Bytes 00 BC 61 4E give "00BC614E"; the ninth char is the terminator.
  std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", card[0], card[1], card[2], card[3]);
  return hex;
}

int CardResult::SensitivityLevel() const { return CardSensitivityLevel(block[CardParamBlock::kCardSensitivity]); }

// Bit 3 clear means the enhancement is on.
bool CardResult::EnhanceOn() const { return (block[CardParamBlock::kCardSensitivity] & kCardEnhancementOffBit) == 0; }

int CardResult::Version() const { return block[CardParamBlock::kVersion]; }

CardResult WriteInitBlock(const DeviceSettings& settings, CardIssuerCalls& issuer) {
  CardResult result;
  CardParamBlock& block = result.block;
  block[CardParamBlock::kCommand] = CARD_CMD_INIT;
  // The card carries the system's fixed radio address, whatever the settings
  // record was loaded with.
  PutWord(block, CardParamBlock::kData + 0, kRadioAddress);
  PutWord(block, CardParamBlock::kData + 2, settings.Password());
  // The setting goes into bits 1-2 and bit 0 marks the byte as written, so setting 2 gives (2 <<
  // 1) | 1 = 5.
  block[CardParamBlock::kData + 4] =
      static_cast<uint8_t>((settings[DeviceSettings::kSensitivity] << 1) | kCardSensitivityWrittenBit);
  block[CardParamBlock::kData + 5] = 0;  // counted in the length, no meaning of its own
  // Six bytes cover data offsets 1 to 6: the address, the password, the sensitivity and the spare
  // byte.
  block[CardParamBlock::kDataLength] = CardParamBlock::kInitDataSize;

  result.code = issuer.WriteCardData(block.data());
  return result;
}

CardResult ReadCardBlock(CardIssuerCalls& issuer) {
  CardResult result;
  result.block[CardParamBlock::kCommand] = CARD_CMD_READ;
  // A read sends no data; the library writes the number, version and sensitivity back into this
  // same block.
  result.block[CardParamBlock::kDataLength] = 0;
  result.code = issuer.WriteCardData(result.block.data());
  return result;
}

void SoundCardOutcome(const CardResult& result, CardIssuerCalls& issuer) {
  issuer.ControlBuzzer(result.ok() ? kBuzzSuccess : kBuzzFailure, 1);
}

CardResult InitCard(const DeviceSettings& settings, CardIssuerCalls& issuer, LogSink& log, MessageBoxes& boxes) {
  const CardResult result = WriteInitBlock(settings, issuer);
  if (!result.ok()) {
    ReportFailure(result, issuer, log, boxes);
    return result;
  }
  log.SetText(kCardInitDoneText);
  SoundCardOutcome(result, issuer);
  return result;
}

CardResult ReadCardNumber(uint8_t wiegand, CardIssuerCalls& issuer, LogSink& log, MessageBoxes& boxes) {
  const CardResult result = ReadCardBlock(issuer);
  const CardParamBlock& block = result.block;
  if (!result.ok()) {
    ReportFailure(result, issuer, log, boxes);
    return result;
  }
  // Only a successful read reaches this line. A Wiegand setting other than 1 or 2 stores "", so a
  // later copy asks the user to read a card first.
  LastWiegandNumber = FormatWiegandNumber(block.data() + CardParamBlock::kCardNumber, wiegand);
  const std::string report = FormatCardReport(block, wiegand);
  SoundCardOutcome(result, issuer);
  log.SetText(report);
  return result;
}

void CopyWiegand(Clipboard& clipboard, MessageBoxes& boxes) {
  if (LastWiegandNumber.empty()) {
    boxes.Show(kReadCardFirstText, "", BoxIcon::kNone);
    return;
  }
  // Saying "copied" when the clipboard refused the text would send the user
  // off to paste something stale.
  if (!clipboard.SetText(LastWiegandNumber)) {
    boxes.Show(kCopyFailedText, "", BoxIcon::kError);
    return;
  }
  boxes.Show(kCopyDoneText, "", BoxIcon::kNone);
}

}  // namespace veltrane
