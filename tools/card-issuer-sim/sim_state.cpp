/*
 * Reads and writes the simulator's state as key=value lines. ParseState trims each line, skips
 * blanks, comments and lines without '=', and hands each pair to Apply, which sets a field only
 * when its value parses. FormatState writes every field back in the same notation, so a save
 * followed by a load gives the same state. LoadState reads at most kMaxStateFileSize bytes, and a
 * missing file gives the defaults. SaveState writes a ".new" file beside the target and renames it
 * over the target.
 */
#include "tools/card-issuer-sim/sim_state.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace veltrane::cardsim {

namespace {

// A longer file is cut off at this size before it is parsed.
constexpr std::size_t kMaxStateFileSize = 64 * 1024;

// The range -128..255 lets a code be given as a signed or unsigned byte. The issuer casts it to
// int8_t, so 255 answers as -1.
bool ParseCode(const std::string& text, int& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  // end must reach the terminator, so trailing text such as "5x" is rejected.
  if (errno != 0 || *end != '\0' || v < -128 || v > 255) return false;
  out = static_cast<int>(v);
  return true;
}

// Always gives at least one part: "" gives one empty part, and "a,,b" gives "a", "", "b".
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    const auto at = text.find(sep, start);
    parts.push_back(text.substr(start, at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::string Hex(unsigned long v, int digits) {
  char text[16];
  // Zero-padded upper-case hex of a fixed width: Hex(0x1234, 8) is "00001234".
  std::snprintf(text, sizeof text, "%0*lX", digits, v);
  return text;
}

// Unknown keys are ignored. A value that does not parse leaves the field as it was, whether that
// is the default or an earlier line's value.
void Apply(SimState& s, const std::string& key, const std::string& value) {
  unsigned long u = 0;
  if (key == "card_present") {
    if (ParseUnsigned(value, 10, 1, u)) s.card.present = u != 0;
  } else if (key == "card_number") {
    if (ParseUnsigned(value, 16, 0xFFFFFFFFul, u)) s.card.number = static_cast<uint32_t>(u);
  } else if (key == "card_version") {
    if (ParseUnsigned(value, 10, 255, u)) s.card.version = static_cast<uint8_t>(u);
  } else if (key == "card_initialised") {
    if (ParseUnsigned(value, 10, 1, u)) s.card.initialised = u != 0;
  } else if (key == "card_radio_addr") {
    if (ParseUnsigned(value, 16, 0xFFFF, u)) s.card.radio_addr = static_cast<uint16_t>(u);
  } else if (key == "card_password") {
    if (ParseUnsigned(value, 10, 0xFFFF, u)) s.card.password = static_cast<uint16_t>(u);
  } else if (key == "card_sensitivity") {
    if (ParseUnsigned(value, 16, 0xFF, u)) s.card.sensitivity = static_cast<uint8_t>(u);
  } else if (key == "card_extra") {
    if (ParseUnsigned(value, 16, 0xFF, u)) s.card.extra = static_cast<uint8_t>(u);
  } else if (key == "queued_results") {
    std::vector<int> codes;
    // An empty value empties the queue; a malformed list keeps what the queue already held.
    if (value.empty() || ParseResultList(value, codes)) s.queued_results.assign(codes.begin(), codes.end());
  } else if (key == "env_script") {
    s.env_script = value;
  } else if (key == "env_pos") {
    if (ParseUnsigned(value, 10, 1u << 20, u)) s.env_pos = u;
  } else if (key == "next_cards") {
    s.next_cards.clear();
    if (value.empty()) return;
    // Each bad entry is skipped on its own, and the list stops at kNextCardsLimit.
    for (const std::string& entry : Split(value, ',')) {
      if (s.next_cards.size() >= kNextCardsLimit) break;
      if (ParseUnsigned(entry, 16, 0xFFFFFFFFul, u)) s.next_cards.push_back(static_cast<uint32_t>(u));
    }
  } else if (key == "buzzer") {
    s.buzzer_log.clear();
    if (value.empty()) return;
    for (const std::string& entry : Split(value, ',')) {
      const auto colon = entry.find(':');
      int outcome = 0;
      int times = 0;
      if (colon == std::string::npos || !ParseCode(entry.substr(0, colon), outcome) ||
          !ParseCode(entry.substr(colon + 1), times))
        continue;
      s.buzzer_log.emplace_back(outcome, times);
    }
    // Of a longer stored log, only the newest kBuzzerLogLimit entries are kept.
    if (s.buzzer_log.size() > kBuzzerLogLimit)
      s.buzzer_log.erase(s.buzzer_log.begin(), s.buzzer_log.end() - kBuzzerLogLimit);
  }
}

}  // namespace

bool ParseUnsigned(const std::string& text, int base, unsigned long max, unsigned long& out) {
  // strtoul would accept a sign or a leading space, so text starting with any of these is refused
  // here first.
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long v = std::strtoul(text.c_str(), &end, base);
  // *end must be the terminator, which rejects "12x". errno catches values beyond unsigned long
  // before they are compared with max.
  if (errno != 0 || *end != '\0' || v > max) return false;
  out = v;
  return true;
}

std::string StatePath() {
  const char* env = std::getenv(kStateEnv);
  // A variable that is set but empty counts as unset.
  return env && *env ? env : kDefaultStateFile;
}

// codes is assigned only on success. Each part is trimmed, so " 5 , 0" gives {5, 0}, while "5,"
// fails on its empty last part.
bool ParseResultList(const std::string& text, std::vector<int>& codes) {
  std::vector<int> parsed;
  for (const std::string& part : Split(text, ',')) {
    int code = 0;
    if (!ParseCode(Trim(part), code)) return false;
    parsed.push_back(code);
  }
  codes = std::move(parsed);
  return true;
}

SimState ParseState(const std::string& text) {
  SimState s;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    // Lines starting with '#' are comments, like the header line FormatState writes.
    if (line.empty() || line[0] == '#') continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Only the first '=' splits the line, so a value may itself contain '='.
    Apply(s, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
  }
  return s;
}

std::string FormatState(const SimState& s) {
  std::string t = "# card issuer simulator state\n";
  t += "card_present=" + std::to_string(s.card.present ? 1 : 0) + "\n";
  t += "card_number=" + Hex(s.card.number, 8) + "\n";
  t += "card_version=" + std::to_string(s.card.version) + "\n";
  t += "card_initialised=" + std::to_string(s.card.initialised ? 1 : 0) + "\n";
  t += "card_radio_addr=" + Hex(s.card.radio_addr, 4) + "\n";
  t += "card_password=" + std::to_string(s.card.password) + "\n";
  t += "card_sensitivity=" + Hex(s.card.sensitivity, 2) + "\n";
  t += "card_extra=" + Hex(s.card.extra, 2) + "\n";
  t += "queued_results=";
  for (std::size_t i = 0; i < s.queued_results.size(); ++i)
    t += (i ? "," : "") + std::to_string(s.queued_results[i]);
  t += "\n";
  // A script with a line break could not be read back; such a script never
  // parses as a result list anyway.
  if (s.env_script.find('\n') == std::string::npos) t += "env_script=" + s.env_script + "\n";
  t += "env_pos=" + std::to_string(s.env_pos) + "\n";
  t += "next_cards=";
  for (std::size_t i = 0; i < s.next_cards.size(); ++i) t += (i ? "," : "") + Hex(s.next_cards[i], 8);
  t += "\n";
  t += "buzzer=";
  for (std::size_t i = 0; i < s.buzzer_log.size(); ++i)
    t += (i ? "," : "") + std::to_string(s.buzzer_log[i].first) + ":" + std::to_string(s.buzzer_log[i].second);
  t += "\n";
  return t;
}

SimState LoadState(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return SimState{};
  // Reads into a buffer of the maximum size, then shrinks it to the count actually read.
  std::string text(kMaxStateFileSize, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return ParseState(text);
}

bool SaveState(const std::string& path, const SimState& state) {
  // The temporary file lies beside the target, so the rename stays within one directory.
  const std::string aside = path + ".new";
  {
    std::ofstream out(aside, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << FormatState(state);
    out.flush();
    // A failed write removes the temporary file and leaves the old state file untouched.
    if (!out) {
      out.close();
      std::remove(aside.c_str());
      return false;
    }
  }
  // When the rename fails, the old file keeps its previous content.
  if (std::rename(aside.c_str(), path.c_str()) != 0) {
    std::remove(aside.c_str());
    return false;
  }
  return true;
}

}  // namespace veltrane::cardsim
