// The card issuer's result codes, by name and as the user reads them.
#pragma once

#include <cstdint>
#include <string>

#include "common/message_box.h"

namespace veltrane {

// The codes the library's WriteCardData answers (the low 8 bits of its
// result, signed) that have a meaning of their own. Any other nonzero code,
// 4 among them, is an error the library does not explain ("其它错误").
enum class CardIssuerCode : int8_t {
  kCarriedOut = 0,
  kNotConnected = 1,   // "发卡器未接上"
  kSendFailed = 2,     // "发送失败"
  kSendTimedOut = 3,   // "发送超时"
  kNoCard = 5,         // "没有搜索到卡片": nothing on the issuer
  kBadCardData = 6,    // "读卡数据错误"
  kWrongCardType = 7,  // "卡片类型不对"
  kChargeFailed = 8,   // "卡充值失败"
  kBadCommand = 9,     // "命令错误"
};

// Whether the result code `code` is `named`.
constexpr bool IsCardIssuerCode(int code, CardIssuerCode named) { return code == static_cast<int>(named); }

extern const char kCardIssuerErrorCaption[];  // "错误"

// Text for a nonzero result code (sign-extended from the library's 8 bits):
// the named code's text, or "其它错误".
std::string CardIssuerErrorText(int code);

// OK-only box, caption "错误"; returns when the user has closed it.
void ShowCardIssuerError(int code, MessageBoxes& boxes);

}  // namespace veltrane
