// The log box as the GUI has it: every text change is carried out on the
// user-interface thread, and the token of whoever writes (a reply waiter, a
// transaction) lets a stop cut a change in flight.
#pragma once

#include <string>

#include "common/cancel_token.h"
#include "common/log_sink.h"
#include "common/ui_call.h"

namespace veltrane::test {

class UiThreadLog : public LogSink {
 public:
  // `box` receives the texts on the user-interface thread.
  UiThreadLog(const UiCall& call, CancelToken& token, LogSink& box)
      : call_(call), token_(token), box_(box) {}
  void SetText(const std::string& text) override {
    call_.Run([&] { box_.SetText(text); }, token_);
  }

 private:
  const UiCall& call_;
  CancelToken& token_;
  LogSink& box_;
};

}  // namespace veltrane::test
