// Message boxes for the time before the application object runs: the card
// issuer's library is bound while the process starts, and a failure must be
// shown before any window exists.
#pragma once

#include "common/message_box.h"

namespace veltrane {

class StartupMessageBoxes : public MessageBoxes {
 public:
  // Writes the text to stderr, then brings the toolkit up for the one box
  // and takes it down again (or uses it when it already runs). Without a
  // display there is only stderr.
  void Show(const std::string& text, const std::string& caption, BoxIcon icon) override;
};

}  // namespace veltrane
