// veltrane-card-sim: looks at and changes the simulated card issuer that the
// stand-in library plays (the same state file, see sim_state.h).
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/card-issuer-sim/sim_state.h"

namespace sim = veltrane::cardsim;

namespace {

// Printed to stderr by Usage on a parse error and to stdout for -h, --help or "help". CLI11's
// generated help is switched off, so this text has to be kept in step with the subcommands
// registered in main by hand.
const char kUsage[] =
    "usage: veltrane-card-sim [COMMAND]\n"
    "  show                 the issuer's state (default)\n"
    "  on | off             put the card on the issuer / take it off (\"no card\", code 5)\n"
    "  number HEX           change the card's number (up to 8 hex digits)\n"
    "  new-card HEX [VER]   replace the card by a fresh, uninitialised one\n"
    "  fail CODE...         answer the next commands with these codes, one each\n"
    "                       (0 = carry out; -128..255)\n"
    "  clear-fail           forget the codes still queued\n"
    "  stack HEX...         the cards that come next: each scripted \"no card\" (5)\n"
    "                       lifts the card and puts the next of these on, fresh\n"
    "  buzzer               print the buzzer calls, oldest first\n"
    "  reset                forget everything (delete the state file)\n"
    "State file: $VELTRANE_CARD_SIM_STATE, else ./card-issuer-sim.state.\n"
    "$VELTRANE_CARD_SIM_RESULT=CODE[,CODE...] scripts the answers as well: one\n"
    "code per command, the last one staying in force.\n";

// Status 2 marks a command line that could not be parsed. Status 1 is left for a state file that
// cannot be written or removed.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

void Show(const sim::SimState& s, const std::string& path) {
  std::printf("state file:  %s\n", path.c_str());
  std::printf("card:        %s\n", s.card.present ? "on the issuer" : "off the issuer");
  // %08lX pads to eight upper-case hex digits, so the number reads as its four bytes: 0x1234 shows
  // as 00001234.
  std::printf("number:      %08lX\n", static_cast<unsigned long>(s.card.number));
  std::printf("version:     %u\n", static_cast<unsigned>(s.card.version));
  // The init bytes are shown only once an init has stored them. The sensitivity byte is shown
  // either way, because a read returns it on a fresh card too.
  if (s.card.initialised) {
    std::printf("initialised: radio address %04X, password %u, sensitivity byte %02X, sixth byte %02X\n",
                static_cast<unsigned>(s.card.radio_addr), static_cast<unsigned>(s.card.password),
                static_cast<unsigned>(s.card.sensitivity), static_cast<unsigned>(s.card.extra));
  } else {
    std::printf("initialised: no (sensitivity byte %02X)\n", static_cast<unsigned>(s.card.sensitivity));
  }
  std::printf("next cards: ");
  // " none" and each entry carry their own leading space, which lines the values up under the
  // padded labels above.
  if (s.next_cards.empty()) std::printf(" none");
  for (uint32_t number : s.next_cards) std::printf(" %08lX", static_cast<unsigned long>(number));
  std::printf("\n");
  std::printf("queued:     ");
  if (s.queued_results.empty()) std::printf(" none");
  for (int code : s.queued_results) std::printf(" %d", code);
  std::printf("\n");
}

void PrintBuzzer(const sim::SimState& s) {
  // Only outcomes 1 and 2 have a name; any other outcome is still listed, marked "?".
  for (const auto& [outcome, times] : s.buzzer_log)
    std::printf("%d %d %s\n", outcome, times, outcome == 1 ? "success" : outcome == 2 ? "failure" : "?");
}

// A validator from one of the state file's parsers.
CLI::Validator Accepts(std::function<bool(const std::string&)> parses) {
  // An empty string tells CLI11 the value passed. The text is left as it is, so the same string
  // later reaches Parsed.
  return CLI::Validator([parses](std::string& text) { return parses(text) ? std::string() : "bad value"; },
                        "VALUE");
}

// Accepts hex 0..FFFFFFFF. It checks the card numbers of "number", "new-card" and "stack" before
// their actions run.
bool Hex32(const std::string& text) {
  unsigned long value = 0;
  return sim::ParseUnsigned(text, 16, 0xFFFFFFFFul, value);
}

// Gives 0 when parsing fails. Each caller passes only text that the matching validator has already
// accepted.
unsigned long Parsed(const std::string& text, int base, unsigned long max) {
  unsigned long value = 0;
  sim::ParseUnsigned(text, base, max, value);
  return value;
}

}  // namespace

// The state is loaded before parsing, so every command sees the file's current content. Only a
// command whose action returns kSave writes it back.
int main(int argc, char** argv) {
  const std::string path = sim::StatePath();
  sim::SimState state = sim::LoadState(path);
  CLI::App app("veltrane-card-sim");
  // set_help_flag() with no arguments removes CLI11's own help flag, so -h,--help can be added
  // below as a plain flag.
  app.set_help_flag();  // help prints kUsage, as the command "help" does
  bool help = false;
  app.add_flag("-h,--help", help);
  // Zero or one subcommand; with none, act keeps its default and the state is shown.
  app.require_subcommand(0, 1);
  // What the command does: an exit status, or kSave when it changed the
  // state and the state is to be saved.
  using Action = std::function<std::optional<int>()>;
  // An empty optional means "no exit status yet": main then saves the state and exits with 0.
  constexpr std::nullopt_t kSave = std::nullopt;
  // The default action is show. A subcommand's callback replaces it, and act runs only after parse
  // has succeeded.
  Action act = [&]() -> std::optional<int> {
    Show(state, path);
    return 0;
  };
  // The callback only records which action to run. Running it waits until parsing is over, so a
  // later parse error leaves the state file untouched. It captures act by reference, and act lives
  // to the end of main.
  const auto command = [&](const char* name, Action run) {
    return app.add_subcommand(name)->callback([&act, run] { act = run; });
  };
  // The "help" subcommand sets the same flag as -h.
  app.add_subcommand("help")->callback([&] { help = true; });
  // act is copied here, so "show" keeps the default show action even though act itself is replaced
  // later.
  command("show", act);
  command("buzzer", [&]() -> std::optional<int> {
    PrintBuzzer(state);
    return 0;
  });
  command("reset", [&]() -> std::optional<int> {
    // Deletes the file directly, without the loaded state. A file that is already missing counts
    // as reset. No status is left empty, so nothing is saved.
    if (std::remove(path.c_str()) == 0 || errno == ENOENT) return 0;
    std::perror(path.c_str());
    return 1;
  });
  // Both subcommands share one body. `on` is worked out for each pass and captured by value,
  // because `side` goes out of scope after the loop.
  for (const char* side : {"on", "off"})
    command(side, [&, on = std::string(side) == "on"] {
      state.card.present = on;
      return kSave;
    });
  command("clear-fail", [&] {
    state.queued_results.clear();
    return kSave;
  });
  // `number` is shared by "number" and "new-card". Only one subcommand is parsed per run, so they
  // never both fill it.
  std::string number, version;
  command("number", [&] {
    state.card.number = static_cast<uint32_t>(Parsed(number, 16, 0xFFFFFFFFul));
    return kSave;
  })->add_option("HEX", number)->required()->check(Accepts(Hex32));
  CLI::App* newCard = command("new-card", [&] {
    // A fresh card takes the SimCard defaults (present, not initialised, version 1) apart from its
    // number and the optional version.
    state.card = sim::SimCard{};
    state.card.number = static_cast<uint32_t>(Parsed(number, 16, 0xFFFFFFFFul));
    // An empty `version` means VER was left out, so the default version 1 stays.
    if (!version.empty()) state.card.version = static_cast<uint8_t>(Parsed(version, 10, 255));
    return kSave;
  });
  newCard->add_option("HEX", number)->required()->check(Accepts(Hex32));
  newCard->add_option("VER", version)->check(Accepts([](const std::string& text) {
    unsigned long value = 0;
    return sim::ParseUnsigned(text, 10, 255, value);
  }));
  std::vector<std::string> cards;
  // Cards past kNextCardsLimit are dropped without notice: with 999 already stacked and three
  // given, only the first is added.
  command("stack", [&] {
    for (const std::string& text : cards)
      if (state.next_cards.size() < sim::kNextCardsLimit)
        state.next_cards.push_back(static_cast<uint32_t>(Parsed(text, 16, 0xFFFFFFFFul)));
    return kSave;
  })->add_option("HEX", cards)->required()->check(Accepts(Hex32));
  std::vector<std::string> codes;
  // Each CODE argument may itself be a comma list: "fail 5 0,9" queues 5, 0, 9 in that order.
  command("fail", [&] {
    for (const std::string& text : codes) {
      std::vector<int> parsed;
      sim::ParseResultList(text, parsed);
      state.queued_results.insert(state.queued_results.end(), parsed.begin(), parsed.end());
    }
    return kSave;
  })->add_option("CODE", codes)->required()->check(Accepts([](const std::string& text) {
    std::vector<int> ignored;
    return sim::ParseResultList(text, ignored);
  }));

  // Every CLI11 parse error, including an unknown command or a failed validator, ends in the usage
  // text and status 2.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError&) {
    return Usage();
  }
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Commands that print or reset return a status and skip the save.
  if (const std::optional<int> status = act()) return *status;
  // Reached only by the actions that return kSave.
  if (!sim::SaveState(path, state)) {
    std::fprintf(stderr, "veltrane-card-sim: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
