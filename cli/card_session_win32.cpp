// Windows: the card issuer's library is called in-process, as the window
// calls it. A call that never returns holds the tool up and a crash in the
// library ends it; Ctrl-C asks the run to stop (cli/interruption_win32.cpp)
// and takes effect once the call returns, and closing the console ends the
// tool, the system closing the port and the library with the process.
#include "card/card_issuer_lib.h"
#include "cli/card_session.h"

namespace veltrane::cli {

namespace {

class InProcessSession final : public CardIssuerSession {
 public:
  InProcessSession(const std::string& file, const std::string& shownName) : lib_(file, shownName) {}

  const std::optional<CardBindingFailure>& BindingFailure() const override { return lib_.Failure(); }
  std::optional<std::string> Failure() const override { return std::nullopt; }
  int8_t WriteCardData(uint8_t* block) override { return lib_.WriteCardData(block); }
  void ControlBuzzer(int32_t outcome, int32_t times) override { lib_.ControlBuzzer(outcome, times); }

 private:
  const CCardIssuerLib lib_;
};

}  // namespace

std::unique_ptr<CardIssuerSession> OpenCardIssuer(const std::string& file, const std::string& shownName) {
  return std::make_unique<InProcessSession>(file, shownName);
}

int RunCardWorker(const std::vector<std::string>&) { return 2; }

}  // namespace veltrane::cli
