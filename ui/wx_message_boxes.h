// Message boxes drawn by wx: OK-only, the OK button reading "确定", the
// caption the application's name unless the caller names one.
#pragma once

#include <functional>
#include <string>

#include "common/message_box.h"

class wxWindow;

namespace veltrane {

class WxMessageBoxes : public MessageBoxes {
 public:
  // `owner` answers the window the boxes belong to (null: no owner); it is
  // asked at each box, so the owner may come and go.
  explicit WxMessageBoxes(std::function<wxWindow*()> owner = {}) : owner_(std::move(owner)) {}

  // Must be called on the user-interface thread.
  void Show(const std::string& text, const std::string& caption, BoxIcon icon) override;

 private:
  std::function<wxWindow*()> owner_;
};

// The caption of the application's standard box: the executable's name.
std::string ApplicationName();

}  // namespace veltrane
