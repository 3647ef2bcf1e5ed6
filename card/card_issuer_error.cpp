/*
 * Turns the issuer's result codes into the Chinese texts the user reads, and shows them in an
 * error box. CardIssuerErrorText searches a fixed table and falls back to "其它错误";
 * ShowCardIssuerError shows that text under the shared caption.
 */
#include "card/card_issuer_error.h"

namespace veltrane {

const char kCardIssuerErrorCaption[] = u8"错误";

namespace {

struct CodeText {
  CardIssuerCode code;
  const char* text;
};

constexpr CodeText kCodeTexts[] = {
    {CardIssuerCode::kNotConnected, u8"发卡器未接上"}, {CardIssuerCode::kSendFailed, u8"发送失败"},
    {CardIssuerCode::kSendTimedOut, u8"发送超时"},     {CardIssuerCode::kNoCard, u8"没有搜索到卡片"},
    {CardIssuerCode::kBadCardData, u8"读卡数据错误"},  {CardIssuerCode::kWrongCardType, u8"卡片类型不对"},
    {CardIssuerCode::kChargeFailed, u8"卡充值失败"},   {CardIssuerCode::kBadCommand, u8"命令错误"},
};

}  // namespace

// Any code without an entry gets the fallback, for example 4 or -1. The table has no kCarriedOut
// entry, so 0 gets it too.
std::string CardIssuerErrorText(int code) {
  for (const CodeText& entry : kCodeTexts)
    if (IsCardIssuerCode(code, entry.code)) return entry.text;
  return u8"其它错误";
}

void ShowCardIssuerError(int code, MessageBoxes& boxes) {
  boxes.Show(CardIssuerErrorText(code), kCardIssuerErrorCaption, BoxIcon::kError);
}

}  // namespace veltrane
