// Message boxes go through this interface so that logic below the GUI can be
// exercised without a display; the GUI plugs in real boxes.
#pragma once

#include <string>

namespace veltrane {

enum class BoxIcon { kNone, kError, kWarning, kInformation };

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Shows an OK-only box and returns when the user has closed it. Texts are
  // UTF-8. An empty caption means "the application's name".
  virtual void Show(const std::string& text, const std::string& caption, BoxIcon icon) = 0;
};

}  // namespace veltrane
