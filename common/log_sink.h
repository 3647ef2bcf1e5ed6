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
  // False for a sink that drops every text, so that nobody formats one for
  // it (the command-line tool takes its replies as values).
  virtual bool WantsText() const { return true; }
};

}  // namespace veltrane
