// The system clipboard as the copy button needs it; the GUI plugs in the real
// one.
#pragma once

#include <string>

namespace veltrane {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Replaces the clipboard's content with plain text (UTF-8). False when the
  // clipboard could not be opened or did not take the data.
  virtual bool SetText(const std::string& text) = 0;
};

}  // namespace veltrane
