// veltrane-card-sim: looks at and changes the simulated card issuer that the
// stand-in library plays (the same state file, see sim_state.h).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/card-issuer-sim/sim_state.h"

namespace sim = veltrane::cardsim;

namespace {

const char kUsage[] =
    "usage: veltrane-card-sim [COMMAND]\n"
    "  show                 the issuer's state (default)\n"
    "  on | off             put the card on the issuer / take it off (\"no card\", code 5)\n"
    "  number HEX           change the card's number (up to 8 hex digits)\n"
    "  new-card HEX [VER]   replace the card by a fresh, uninitialised one\n"
    "  fail CODE...         answer the next commands with these codes, one each\n"
    "                       (0 = carry out; -128..255)\n"
    "  clear-fail           forget the codes still queued\n"
    "  buzzer               print the buzzer calls, oldest first\n"
    "  reset                forget everything (delete the state file)\n"
    "State file: $VELTRANE_CARD_SIM_STATE, else ./card-issuer-sim.state.\n"
    "$VELTRANE_CARD_SIM_RESULT=CODE[,CODE...] scripts the answers as well: one\n"
    "code per command, the last one staying in force.\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

void Show(const sim::SimState& s, const std::string& path) {
  std::printf("state file:  %s\n", path.c_str());
  std::printf("card:        %s\n", s.card.present ? "on the issuer" : "off the issuer");
  std::printf("number:      %08lX\n", static_cast<unsigned long>(s.card.number));
  std::printf("version:     %u\n", static_cast<unsigned>(s.card.version));
  if (s.card.initialised) {
    std::printf("initialised: radio address %04X, password %u, sensitivity byte %02X, sixth byte %02X\n",
                static_cast<unsigned>(s.card.radio_addr), static_cast<unsigned>(s.card.password),
                static_cast<unsigned>(s.card.sensitivity), static_cast<unsigned>(s.card.extra));
  } else {
    std::printf("initialised: no (sensitivity byte %02X)\n", static_cast<unsigned>(s.card.sensitivity));
  }
  std::printf("queued:     ");
  if (s.queued_results.empty()) std::printf(" none");
  for (int code : s.queued_results) std::printf(" %d", code);
  std::printf("\n");
}

void PrintBuzzer(const sim::SimState& s) {
  for (const auto& [outcome, times] : s.buzzer_log)
    std::printf("%d %d %s\n", outcome, times, outcome == 1 ? "success" : outcome == 2 ? "failure" : "?");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string command = args.empty() ? "show" : args[0];
  const std::string path = sim::StatePath();

  if (command == "help" || command == "-h" || command == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "reset") {
    if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
      std::perror(path.c_str());
      return 1;
    }
    return 0;
  }

  sim::SimState state = sim::LoadState(path);
  unsigned long value = 0;
  if (command == "show" && args.size() <= 1) {
    Show(state, path);
    return 0;
  } else if (command == "buzzer" && args.size() == 1) {
    PrintBuzzer(state);
    return 0;
  } else if ((command == "on" || command == "off") && args.size() == 1) {
    state.card.present = command == "on";
  } else if (command == "number" && args.size() == 2 && sim::ParseUnsigned(args[1], 16, 0xFFFFFFFFul, value)) {
    state.card.number = static_cast<uint32_t>(value);
  } else if (command == "new-card" && (args.size() == 2 || args.size() == 3) &&
             sim::ParseUnsigned(args[1], 16, 0xFFFFFFFFul, value)) {
    sim::SimCard card;
    card.number = static_cast<uint32_t>(value);
    if (args.size() == 3) {
      if (!sim::ParseUnsigned(args[2], 10, 255, value)) return Usage();
      card.version = static_cast<uint8_t>(value);
    }
    state.card = card;
  } else if (command == "fail" && args.size() >= 2) {
    for (std::size_t i = 1; i < args.size(); ++i) {
      std::vector<int> codes;
      if (!sim::ParseResultList(args[i], codes)) return Usage();
      state.queued_results.insert(state.queued_results.end(), codes.begin(), codes.end());
    }
  } else if (command == "clear-fail" && args.size() == 1) {
    state.queued_results.clear();
  } else {
    return Usage();
  }

  if (!sim::SaveState(path, state)) {
    std::fprintf(stderr, "veltrane-card-sim: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
