// Arbitrary arguments for veltrane-cli: the input split at NUL bytes into
// words. Checked, beyond never crashing or throwing:
// - the line is either taken (no message) or refused with a non-empty
//   message, valid UTF-8 whenever the words were, and a refused line keeps
//   nothing but the command it named;
// - the same words give the same outcome twice;
// - a line taken holds only values its options promise to check: every
//   settings edit within its field's description and of a field its command
//   takes, ports that name a port, a count and a pin of their forms, and no
//   text that is not part of some word;
// - each edit, written back as its option's text, is taken as that value;
// - the options standing before the command's first word may as well stand
//   right after it: the outcome is the same, refusals included.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "serial/tls_stage.h"
#include "fuzz/field_judge.h"
#include "serial/port_url.h"

namespace {

using veltrane::FieldId;
using veltrane::FieldKind;
using veltrane::FieldValue;
using veltrane::SettingsField;
using veltrane::cli::Command;
using veltrane::cli::CommandLine;
using veltrane::fuzz::Require;

// More words than any real line; each extra word costs a parse.
constexpr std::size_t kMostWords = 24;

struct Outcome {
  bool taken = false;
  std::string error;
  CommandLine line;
};

Outcome Parse(const std::vector<std::string>& args) {
  Outcome o;
  o.taken = veltrane::cli::ParseCommandLine(args, &o.line, &o.error);
  return o;
}

bool SameLine(const CommandLine& a, const CommandLine& b) {
  return a.command == b.command && a.help == b.help && a.version == b.version && a.json == b.json &&
         a.trace == b.trace && a.all == b.all && a.ports == b.ports && a.from == b.from &&
         a.userConfig == b.userConfig && a.cardLibrary == b.cardLibrary && a.count == b.count &&
         veltrane::fuzz::SameEdits(a.edits, b.edits) && a.verify == b.verify && a.siteFile == b.siteFile &&
         a.check == b.check && a.tlsCa == b.tlsCa && a.tlsPin == b.tlsPin;
}

bool SameOutcome(const Outcome& a, const Outcome& b) {
  return a.taken == b.taken && a.error == b.error && SameLine(a.line, b.line);
}

// The options whose value may be the next word ("--port COM5").
bool TakesValue(const std::string& name) {
  for (const char* o : {"--port", "--from", "--card-library", "--count", "--tls-ca", "--tls-pin"})
    if (name == o) return true;
  for (const SettingsField& f : veltrane::kSettingsFields)
    if (*f.option != '\0' && name == f.option) return true;
  return false;
}

// Where the first word stands: past the options (and their values) before
// it; args.size() when there is none.
std::size_t FirstWord(const std::vector<std::string>& args) {
  std::size_t i = 0;
  while (i < args.size()) {
    const std::string& a = args[i];
    if (a == "-h") {
      ++i;
    } else if (a.rfind("--", 0) == 0) {
      i += a.find('=') == std::string::npos && TakesValue(a) ? 2 : 1;
    } else {
      return i;
    }
  }
  return args.size();
}

bool PartOfSomeWord(const std::string& text, const std::vector<std::string>& args) {
  for (const std::string& a : args)
    if (a.find(text) != std::string::npos) return true;
  return false;
}

// The fields a command takes an option for (help alone takes them all).
bool CommandTakesField(Command command, const SettingsField& field) {
  switch (command) {
    case Command::kWrite:
    case Command::kNone:
      return true;
    case Command::kCardInit:
      return (field.onCard & veltrane::kCardBlock) != 0;
    case Command::kCardRead:
      return (field.onCard & veltrane::kCardNumber) != 0;
    default:
      return false;
  }
}

// A value as its option would be written: a number in decimal, a switch on
// or off, a word's English name, channels "1,3" or "none".
std::string OptionText(const SettingsField& field, const FieldValue& value) {
  switch (field.kind) {
    case FieldKind::kNumber:
      return std::to_string(std::get<long>(value));
    case FieldKind::kSwitch:
      return std::get<bool>(value) ? "on" : "off";
    case FieldKind::kWords:
      for (const veltrane::FieldWord& w : field.words)
        if (w.value == std::get<long>(value)) return w.word;
      return "?";
    case FieldKind::kChannels: {
      const auto& list = std::get<std::vector<int>>(value);
      if (list.empty()) return "none";
      std::string text;
      for (const int n : list) text += (text.empty() ? "" : ",") + std::to_string(n);
      return text;
    }
  }
  return "?";
}

void JudgeTaken(const CommandLine& cl, const std::vector<std::string>& args) {
  Require(cl.command != Command::kNone || cl.help || cl.version, "a line taken without its command");
  veltrane::fuzz::RequireEditsWithinFields(cl.edits);
  for (std::size_t i = 0; i < veltrane::kFieldCount; ++i) {
    if (!cl.edits[i]) continue;
    const SettingsField& field = veltrane::kSettingsFields[i];
    Require(CommandTakesField(cl.command, field), "an edit its command takes no option for");
    // Said again on a line of its own, the value is taken as it is.
    const Outcome again = Parse({"write", "--all", field.option, OptionText(field, *cl.edits[i])});
    Require(again.taken && again.line.edits[i] == cl.edits[i], "an edit does not survive its option's text");
  }
  for (const std::string& port : cl.ports) {
    Require(veltrane::IsPortUrl(port) ? veltrane::ParsePortUrl(port).has_value()
                                      : veltrane::cli::ParsePortName(port) != 0,
            "a port taken that names no port");
    Require(PartOfSomeWord(port, args), "a port that is in no word");
  }
  if (cl.count) Require(*cl.count >= 1 && *cl.count <= 100000, "a count out of range");
  if (cl.tlsPin) Require(veltrane::ParseTlsPin(*cl.tlsPin).has_value(), "a pin of the wrong form taken");
  for (const std::optional<std::string>* text : {&cl.from, &cl.cardLibrary, &cl.tlsCa, &cl.tlsPin})
    if (*text) Require(!(*text)->empty() && PartOfSomeWord(**text, args), "a file or pin that is in no word");
  Require(cl.siteFile.empty() || PartOfSomeWord(cl.siteFile, args), "a site file that is in no word");
  Require(cl.siteFile.empty() || cl.command == Command::kApply, "a site file for another command");
  if (cl.help || cl.version) return;
  // What each command needs beyond its options' own values.
  const bool readers = !cl.ports.empty() != cl.all;
  const bool hasRecord = cl.edits.Any() || cl.from || cl.userConfig;
  switch (cl.command) {
    case Command::kRead:
      Require(readers, "read without one choice of readers");
      break;
    case Command::kWrite:
      Require(readers && hasRecord, "write without readers or settings");
      break;
    case Command::kCardInit:
      Require(cl.edits[FieldId::kPassword] || cl.from || cl.userConfig, "card init without a password");
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (std::size_t at = 0; at <= input.size() && args.size() < kMostWords;) {
    const std::size_t end = std::min(input.find('\0', at), input.size());
    args.push_back(input.substr(at, end - at));
    at = end + 1;
  }
  if (size == 0) args.clear();  // no arguments at all

  bool wordsUtf8 = true;
  for (const std::string& a : args) wordsUtf8 = wordsUtf8 && veltrane::fuzz::IsUtf8(a);

  const Outcome first = Parse(args);
  Require(SameOutcome(first, Parse(args)), "the same words parsed twice differ");
  if (first.taken) {
    Require(first.error.empty(), "a line taken with a message");
    JudgeTaken(first.line, args);
  } else {
    Require(!first.error.empty(), "a refusal without a message");
    Require(!wordsUtf8 || veltrane::fuzz::IsUtf8(first.error), "a refusal that is not UTF-8");
    CommandLine named;
    named.command = first.line.command;
    Require(SameLine(first.line, named), "a refused line keeps more than its command");
  }

  // The leading options moved to right after the first word: every option
  // keeps its place among the others and every word its place among the
  // words, so nothing may change.
  const std::size_t word = FirstWord(args);
  if (word > 0 && word < args.size()) {
    std::vector<std::string> moved{args[word]};
    moved.insert(moved.end(), args.begin(), args.begin() + static_cast<std::ptrdiff_t>(word));
    moved.insert(moved.end(), args.begin() + static_cast<std::ptrdiff_t>(word) + 1, args.end());
    Require(SameOutcome(first, Parse(moved)), "options before the command read otherwise after it");
  }
  return 0;
}
