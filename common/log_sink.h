// The log box as the device and card logic see it: a text that is only ever
// replaced as a whole.
#pragma once

#include <string>

namespace veltrane {

class LogSink {
 public:
  virtual ~LogSink() = default;
  // Replaces the whole text (UTF-8; lines end in "\r\n").
  virtual void SetText(const std::string& text) = 0;
};

}  // namespace veltrane
