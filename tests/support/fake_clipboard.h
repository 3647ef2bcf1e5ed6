// A clipboard that remembers what it was given, and can refuse it the way a
// clipboard another program holds does.
#pragma once

#include <string>
#include <vector>

#include "card/clipboard.h"

namespace veltrane::test {

class FakeClipboard : public Clipboard {
 public:
  explicit FakeClipboard(bool accepts = true) : accepts(accepts) {}

  bool SetText(const std::string& text) override {
    attempts.push_back(text);
    if (accepts) content = text;
    return accepts;
  }

  bool accepts;
  std::vector<std::string> attempts;  // every text offered, taken or not
  std::string content;                // what the clipboard holds
};

}  // namespace veltrane::test
