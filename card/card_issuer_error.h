// The card issuer's result codes as the user reads them.
#pragma once

#include <string>

#include "common/message_box.h"

namespace veltrane {

extern const char kCardIssuerErrorCaption[];  // "错误"

// Text for a nonzero result code (sign-extended from the library's 8 bits).
// Codes without a text of their own, 4 among them, read "其它错误".
std::string CardIssuerErrorText(int code);

// OK-only box, caption "错误"; returns when the user has closed it.
void ShowCardIssuerError(int code, MessageBoxes& boxes);

}  // namespace veltrane
