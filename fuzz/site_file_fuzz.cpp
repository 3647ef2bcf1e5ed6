// Arbitrary text as a site file. Checked, beyond never crashing:
// - the file is taken whole (no message) or refused whole, each problem one
//   line of valid UTF-8 without control characters, headed by the file's
//   name;
// - the same text read twice gives the same readers and the same messages;
// - in a file taken, every reader has a port that names one, something to
//   set, and only values within their fields' descriptions; laid over a
//   reader's record by the window's rules, a reader's fields never break
//   the key trigger rule (the file is refused when they alone would), and
//   the record they make, written as `read --json` writes its settings,
//   reads back as the same fields;
// - no reader stands in the file twice: not under one text (COM5, com5, 5;
//   a URL without case), nor, as apply tells it before anything is sent,
//   at one address and port under two URLs (checked for addresses written
//   as numbers, which need no look-up).
#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/json_writer.h"
#include "cli/reader_identity.h"
#include "cli/settings_json.h"
#include "cli/site_file.h"
#include "device/device_settings.h"
#include "fuzz/field_judge.h"
#include "serial/port_url.h"

namespace {

using veltrane::DeviceSettings;
using veltrane::FieldId;
using veltrane::cli::Json;
using veltrane::cli::SiteFile;
using veltrane::cli::SiteReader;
using veltrane::fuzz::Require;

const char kPath[] = "site.json";
// Readers whose record is laid out and read back; past these the checks
// above still hold for every reader.
constexpr std::size_t kMostRoundTrips = 8;

struct Outcome {
  bool taken = false;
  std::vector<std::string> errors;
  SiteFile site;
};

Outcome Parse(const std::string& text) {
  Outcome o;
  o.taken = veltrane::cli::ParseSiteFile(kPath, text, &o.site, &o.errors);
  return o;
}

bool SameReader(const SiteReader& a, const SiteReader& b) {
  const bool sameTrust = (a.trust == nullptr) == (b.trust == nullptr) &&
                         (a.trust == nullptr || (a.trust->caPem == b.trust->caPem &&
                                                 a.trust->pin.has_value() == b.trust->pin.has_value()));
  return a.port == b.port && a.number == b.number && a.url == b.url && a.name == b.name &&
         veltrane::fuzz::SameEdits(a.edits, b.edits) && a.place == b.place && a.tlsCa == b.tlsCa &&
         a.tlsPin == b.tlsPin && sameTrust;
}

bool SameOutcome(const Outcome& a, const Outcome& b) {
  if (a.taken != b.taken || a.errors != b.errors || a.site.readers.size() != b.site.readers.size()) return false;
  for (std::size_t i = 0; i < a.site.readers.size(); ++i)
    if (!SameReader(a.site.readers[i], b.site.readers[i])) return false;
  return true;
}

bool HasControl(const std::string& text) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return true;
  }
  return false;
}

std::string LowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Records the readers' fields are laid over: one made of the input, and
// the same under key trigger and under automatic trigger.
std::vector<DeviceSettings> Bases(const std::string& text) {
  DeviceSettings base;
  for (std::size_t i = 0; i < base.bytes.size(); ++i)
    base.bytes[i] = text.empty() ? static_cast<uint8_t>(i * 37) : static_cast<uint8_t>(text[(i * 7919) % text.size()]);
  DeviceSettings key = base, automatic = base;
  key[DeviceSettings::kTriggerMode] = veltrane::kTriggerKey;
  automatic[DeviceSettings::kTriggerMode] = 1;
  return {base, key, automatic};
}

// The fields a reader names, as `read --json` writes them for `record`
// (with the read's own radio address and raw bytes), as a site file of one
// reader.
std::string AsReadOutput(const SiteReader& reader, const DeviceSettings& record) {
  const Json all = veltrane::cli::SettingsJson(record);
  Json settings = Json::object();
  for (const veltrane::SettingsField& field : veltrane::kSettingsFields)
    if (reader.edits[IndexOf(field)]) settings[field.name] = all.at(field.name);
  settings["radio_address"] = all.at("radio_address");
  settings["raw"] = all.at("raw");
  Json site = Json::object();
  site["readers"] = Json::array({Json{{"port", "COM1"}, {"settings", settings}}});
  return veltrane::cli::DumpJson(site);
}

void JudgeReader(const SiteReader& r, std::size_t index, const std::vector<DeviceSettings>& bases) {
  Require(r.place == "readers[" + std::to_string(index) + "]", "a reader's place is not where it stands");
  if (r.url.empty()) {
    Require(r.number >= 1 && r.number <= 256 && r.number == veltrane::cli::ParsePortName(r.port),
            "a COM port taken that names no port");
  } else {
    Require(r.number == 0 && r.url == r.port && veltrane::ParsePortUrl(r.url).has_value(),
            "a URL taken that names no device server");
  }
  Require(r.edits.Any(), "a reader taken with nothing to set");
  veltrane::fuzz::RequireEditsWithinFields(r.edits);
  Require((r.trust != nullptr) == (r.tlsCa || r.tlsPin), "a reader's trust is not what it names");

  const auto& trigger = r.edits[FieldId::kTrigger];
  const bool namesKey = trigger && std::get<long>(*trigger) == veltrane::kTriggerKey;
  bool readBack = index >= kMostRoundTrips;
  for (const DeviceSettings& base : bases) {
    DeviceSettings record = base;
    std::string refusal;
    if (!veltrane::ApplyEdits(r.edits, &record, &refusal)) {
      // Only a reader's own record may still break the rule.
      Require(!namesKey, "fields the file passed break the key trigger rule");
      Require(refusal == veltrane::KeyTriggerRuleText(), "a refusal that is not the rule's");
      continue;
    }
    Require(record.RadioAddr() == veltrane::kRadioAddress, "a record without the system's radio address");
    if (veltrane::KeyTrigger(record))
      Require(veltrane::ChannelList(record) == std::vector<int>{1} && record[DeviceSettings::kKeepAlive] == 0,
              "a record to be written breaks the key trigger rule");
    if (readBack) continue;
    readBack = true;
    const std::string text = AsReadOutput(r, record);
    const Outcome back = Parse(text);
    Require(back.taken && back.site.readers.size() == 1, "a read's settings are refused as a site file");
    Require(veltrane::fuzz::SameEdits(back.site.readers[0].edits, r.edits),
            "a read's settings read back as other fields");
  }
}

// What a reader is at: its COM number, or the address and port of a URL
// whose host is written as numbers (nullopt for a host name).
std::optional<std::string> AddressKey(const SiteReader& r) {
  if (r.url.empty()) return "com" + std::to_string(r.number);
  const auto url = veltrane::ParsePortUrl(r.url);
  if (!url) return std::nullopt;
  unsigned char bytes[16] = {};
  std::string family;
  if (::inet_pton(AF_INET, url->host.c_str(), bytes) == 1)
    family = "4:";
  else if (::inet_pton(AF_INET6, url->host.c_str(), bytes) == 1)
    family = "6:";
  else
    return std::nullopt;
  return family + std::string(reinterpret_cast<const char*>(bytes), sizeof bytes) + ":" + std::to_string(url->port);
}

void JudgeIdentity(const SiteFile& site) {
  // As written: the file refuses a text it already holds.
  std::map<std::string, std::size_t> texts;
  for (const SiteReader& r : site.readers)
    Require(texts.emplace(r.url.empty() ? "COM" + std::to_string(r.number) : LowerCase(r.url), 0).second,
            "a reader written twice was taken");

  // As apply looks them up before anything is sent (no device behind a
  // COM number here): the repeat it finds among the readers at numeric
  // addresses is exactly a repeat of address and port.
  std::vector<veltrane::cli::ReaderName> names;
  std::vector<std::string> keys;
  for (const SiteReader& r : site.readers) {
    const auto key = AddressKey(r);
    if (!key) continue;
    names.push_back({r.number, r.url});
    keys.push_back(*key);
  }
  veltrane::cli::ReaderIdentifier identify([](int) { return std::string(); });
  const auto repeat = identify.FirstRepeat(names);
  std::map<std::string, std::size_t> first;
  std::optional<std::pair<std::size_t, std::size_t>> expected;
  for (std::size_t i = 0; i < keys.size() && !expected; ++i) {
    const auto [at, fresh] = first.emplace(keys[i], i);
    if (!fresh) expected = std::make_pair(at->second, i);
  }
  Require(repeat == expected, "one reader under two URLs is not found, or two readers are taken for one");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Outcome first = Parse(text);
  Require(SameOutcome(first, Parse(text)), "the same text read twice differs");
  if (!first.taken) {
    Require(!first.errors.empty(), "a file refused without a message");
    for (const std::string& e : first.errors) {
      Require(e.rfind(std::string(kPath) + u8"：", 0) == 0, "a problem not headed by the file's name");
      Require(veltrane::fuzz::IsUtf8(e), "a problem told in text that is not UTF-8");
      Require(!HasControl(e), "a problem told with a line break or control character");
    }
    return 0;
  }
  Require(first.errors.empty(), "a file taken with messages");
  Require(!first.site.readers.empty(), "a file taken without readers");
  const std::vector<DeviceSettings> bases = Bases(text);
  for (std::size_t i = 0; i < first.site.readers.size(); ++i) JudgeReader(first.site.readers[i], i, bases);
  JudgeIdentity(first.site);
  return 0;
}
