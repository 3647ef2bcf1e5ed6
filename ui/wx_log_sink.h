// The log box as a LogSink. Any thread may replace the text: a call from
// another thread is carried out on the user-interface thread while the
// caller waits, and gives up when the caller's token fires (the window is
// closing and waits for the caller), so the two never wait for each other.
#pragma once

#include <string>

#include "common/cancel_token.h"
#include "common/log_sink.h"
#include "common/ui_call.h"

class wxTextCtrl;

namespace veltrane {

class WxLogSink : public LogSink {
 public:
  WxLogSink(wxTextCtrl* box, const UiCall& call, CancelToken& cancel)
      : box_(box), call_(call), cancel_(cancel) {}

  void SetText(const std::string& text) override;

 private:
  wxTextCtrl* box_;
  const UiCall& call_;
  CancelToken& cancel_;
};

// "\r\n" line ends, as the logic writes them, become the "\n" GTK shows.
std::string ToDisplayLines(const std::string& text);

}  // namespace veltrane
