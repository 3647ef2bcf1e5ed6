/*
 * Builds the texts a successful read shows. FormatWiegandNumber renders the four card-number bytes
 * in the form the Wiegand setting picks, and FormatCardReport puts the hex number, that form, and
 * the sensitivity and version bytes into "\r\n"-ended lines.
 */
#include "card/card_report.h"

#include <cstdio>

#include "card/sensitivity_names.h"

namespace veltrane {

std::string FormatWiegandNumber(const uint8_t card[4], uint8_t setting) {
  // Either form is at most ten digits, so 32 bytes is always enough.
  char text[32];
  switch (setting) {
    case 1: {
      const unsigned facility = card[1];
      const unsigned code = card[2] * 256u + card[3];
      // Bytes 00 BC 61 4E give facility 188 and code 0x614E = 24910, so the text is "0018824910".
      std::snprintf(text, sizeof text, "%05u%05u", facility, code);
      return text;
    }
    case 2: {
      const unsigned long number = (static_cast<unsigned long>(card[0]) << 24) |
                                   (static_cast<unsigned long>(card[1]) << 16) |
                                   (static_cast<unsigned long>(card[2]) << 8) | card[3];
      // Bytes 00 BC 61 4E give 0x00BC614E = 12345678, so the text is "0012345678".
      std::snprintf(text, sizeof text, "%010lu", number);
      return text;
    }
    default:
      return "";
  }
}

std::string FormatCardReport(const CardParamBlock& block, uint8_t wiegand) {
  const uint8_t* card = block.data() + CardParamBlock::kCardNumber;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", card[0], card[1], card[2], card[3]);

  std::string t = u8"卡号:" + std::string(hex) + "\r\n";
  if (wiegand == 1) t += u8"韦根26：" + FormatWiegandNumber(card, wiegand) + "\r\n";
  if (wiegand == 2) t += u8"韦根34：" + FormatWiegandNumber(card, wiegand) + "\r\n";

  const uint8_t sensitivity = block[CardParamBlock::kCardSensitivity];
  t += u8"增强灵敏度:";
  t += (sensitivity & kCardEnhancementOffBit) ? u8"关" : u8"开";
  // The level comes from two bits, so the index is always 0 to 3.
  t += u8"\r\n灵敏度：" + SensitivityNames[CardSensitivityLevel(sensitivity)] + "\r\n";
  t += u8"版本:" + std::to_string(block[CardParamBlock::kVersion]) + "\r\n";
  return t;
}

}  // namespace veltrane
