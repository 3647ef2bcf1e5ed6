// The system clipboard, plain text.
#pragma once

#include "card/clipboard.h"

namespace veltrane {

class WxClipboard : public Clipboard {
 public:
  bool SetText(const std::string& text) override;
};

}  // namespace veltrane
