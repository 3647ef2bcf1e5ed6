#include "card/card_issuer_error.h"

namespace veltrane {

const char kCardIssuerErrorCaption[] = u8"错误";

std::string CardIssuerErrorText(int code) {
  switch (code) {
    case 1: return u8"发卡器未接上";
    case 2: return u8"发送失败";
    case 3: return u8"发送超时";
    case 5: return u8"没有搜索到卡片";
    case 6: return u8"读卡数据错误";
    case 7: return u8"卡片类型不对";
    case 8: return u8"卡充值失败";
    case 9: return u8"命令错误";
    default: return u8"其它错误";
  }
}

void ShowCardIssuerError(int code, MessageBoxes& boxes) {
  boxes.Show(CardIssuerErrorText(code), kCardIssuerErrorCaption, BoxIcon::kError);
}

}  // namespace veltrane
