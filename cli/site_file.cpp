#include "cli/site_file.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>

#include "cli/input_file.h"
#include "cli/printable_text.h"
#include "cli/tls_files.h"
#include "cli/json_writer.h"
#include "device/device_settings.h"
#include "serial/port_url.h"
#include "device/settings_edits.h"
#include "device/settings_fields.h"

namespace veltrane::cli {

namespace {

using InJson = nlohmann::json;

// Several mistakes at once are told together; past this many the rest
// would only bury the first ones.
constexpr std::size_t kMostErrors = 20;
// Far beyond any site: 16 MB hold some hundred thousand readers.
constexpr std::size_t kMostBytes = 16 * 1024 * 1024;

class Checker {
 public:
  Checker(const std::string& path, std::vector<std::string>* errors) : path_(path), errors_(errors) {}

  // One line per problem whatever the file holds: a control character it
  // brought into the text (a port "COM\n5") is shown as JSON writes it, so
  // that it can neither break the line nor act on the terminal.
  void Error(const std::string& place, const std::string& text) {
    if (errors_->size() < kMostErrors) errors_->push_back(path_ + u8"：" + place + u8"：" + Printable(text));
    ++count_;
  }
  bool ok() const { return count_ == 0; }
  std::size_t count() const { return count_; }

 private:
  std::string path_;
  std::vector<std::string>* errors_;
  std::size_t count_ = 0;
};

// A key as the place names it: as it is when it is plain, else quoted as
// JSON writes a string, so that a key holding a NUL, a line break or a dot
// ("pass\u0000word") is told readably and is not taken for two keys.
std::string KeyText(const std::string& key) {
  bool plain = !key.empty();
  for (const char c : key) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '.' || c == '[' || c == ']' || c == '"' || c == '\\' || c == ' ') plain = false;
  }
  if (plain) return key;
  std::string text;
  for (const char c : key) {
    if (c == '"' || c == '\\') text += '\\';
    text += c;
  }
  return "\"" + Printable(text) + "\"";
}

std::string Join(const std::string& place, const std::string& key) {
  const std::string shown = KeyText(key);
  return place.empty() ? shown : place + "." + shown;
}

std::string At(const std::string& place, std::size_t index) {
  return place + "[" + std::to_string(index) + "]";
}

// 16 bytes as read --json writes them: two hex digits each, blanks between.
bool IsRawRecord(const std::string& text) {
  std::size_t digits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ') {
      if (digits % 2 != 0) return false;
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    ++digits;
  }
  return digits == 2 * DeviceSettings::kSize;
}

std::optional<long long> Integer(const InJson& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<unsigned long long>();
    if (u > 1000000000ULL) return 1000000000LL;  // out of every range below
    return static_cast<long long>(u);
  }
  if (v.is_number_integer()) return v.get<long long>();
  return std::nullopt;
}

std::optional<std::string> Text(const InJson& v) {
  if (v.is_string()) return v.get<std::string>();
  return std::nullopt;
}

// The fields a site file may set: every field with an option of its own
// (the radio address is the system's, whatever a file says).
std::string SettableFieldNames() {
  std::string names;
  for (const SettingsField& field : kSettingsFields) {
    if (*field.option == '\0') continue;
    if (!names.empty()) names += u8"、";
    names += field.name;
  }
  return names;
}

// A value of the file without its JSON, for the field's description.
DocumentValue Plain(const InJson& v) {
  if (const auto n = Integer(v)) return *n;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_string()) return v.get<std::string>();
  if (!v.is_array()) return std::monostate{};
  DocumentList items;
  for (const InJson& item : v) items.push_back(Integer(item));
  return items;
}

// The record's fields, as `read --json` writes them and the command line's
// options take them.
void ReadSettings(const InJson& object, const std::string& place, FieldEdits* edits, Checker& check) {
  if (object.is_null()) return;  // a reader that could not be read, in a read's output
  if (!object.is_object()) {
    check.Error(place, u8"应为对象（{...}）或 null");
    return;
  }
  for (const auto& [key, v] : object.items()) {
    const std::string at = Join(place, key);
    if (const SettingsField* field = FieldNamed(key)) {
      // A field no face sets (the radio address a read found) is only
      // checked: every record the tool sends carries the system's radio
      // address whatever the file says, so a backup of a reader that held
      // another one still restores (and gets the system's).
      const FieldParse parsed = ParseDocumentValue(*field, Plain(v));
      if (const auto* refusal = std::get_if<FieldRefusal>(&parsed))
        check.Error(at, RefusalText(*field, *refusal, Notation::kDocument));
      else if (field->write)
        (*edits)[*field] = std::get<FieldValue>(parsed);
    } else if (key == "raw") {
      // The bytes a read brought back; the named fields above are what is
      // applied, so the raw record is only checked for its form.
      const auto t = Text(v);
      if (!t || !IsRawRecord(*t))
        check.Error(at, u8"应为 16 个十六进制字节（如 \"00 01 01 ...\"）");
    } else {
      check.Error(at, u8"未知字段（可用：" + SettableFieldNames() + u8"）");
    }
  }
}

std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The same reader however it is written: COM5, com5 and 5 are one port;
// a URL's scheme and host are compared without case.
std::string ReaderKey(const SiteReader& r) {
  if (!r.url.empty()) return LowerCase(r.url);
  return "COM" + std::to_string(r.number);
}

// "tls_ca" or "tls_pin": a string, and a pin of the right form (the CA
// file is read once every reader's is known).
std::optional<std::string> TlsText(const InJson& v, const std::string& at, const std::string& key, Checker& check) {
  const auto t = Text(v);
  if (!t || t->empty()) {
    check.Error(at, key == "tls_ca" ? u8"应为证书文件的路径（字符串）" : u8"应为字符串（sha256:...）");
    return std::nullopt;
  }
  if (key == "tls_pin" && !ParseTlsPin(*t)) {
    check.Error(at, kTlsPinFormText);
    return std::nullopt;
  }
  return t;
}

void ReadReader(const InJson& object, const std::string& place, const FieldEdits& defaults,
                SiteFile* site, Checker& check) {
  if (!object.is_object()) {
    check.Error(place, u8"应为对象（{\"port\": ..., \"settings\": {...}}）");
    return;
  }
  const std::size_t errorsBefore = check.count();
  SiteReader reader;
  reader.place = place;
  FieldEdits own;
  bool hasPort = false;
  for (const auto& [key, v] : object.items()) {
    const std::string at = Join(place, key);
    if (key == "port") {
      hasPort = true;
      const auto t = Text(v);
      if (!t) {
        check.Error(at, u8"应为字符串（如 \"COM5\" 或 \"rfc2217://10.0.0.5:4001\"）");
        continue;
      }
      reader.port = *t;
      if (IsPortUrl(*t)) {
        if (!ParsePortUrl(*t))
          check.Error(at, u8"无效的网络串口 \"" + *t + u8"\"（应为 tcp://主机:端口 或 rfc2217://主机:端口，加密时用 tcp+tls:// 或 rfc2217+tls://）");
        else
          reader.url = *t;
      } else {
        reader.number = ParsePortName(*t);
        if (reader.number == 0)
          check.Error(at, u8"无效的串口 \"" + *t + u8"\"（应为 COM5、5、tcp://主机:端口 或 rfc2217://主机:端口，加密时用 tcp+tls:// 或 rfc2217+tls://）");
      }
    } else if (key == "name") {
      const auto t = Text(v);
      if (!t) check.Error(at, u8"应为字符串");
      else reader.name = *t;
    } else if (key == "tls_ca" || key == "tls_pin") {
      const auto t = TlsText(v, at, key, check);
      if (t) (key == "tls_ca" ? reader.tlsCa : reader.tlsPin) = t;
    } else if (key == "settings") {
      ReadSettings(v, at, &own, check);
    } else if (key == "status" || key == "message") {
      if (!v.is_string()) check.Error(at, u8"应为字符串");
    } else if (key == "exit_status") {
      if (!Integer(v)) check.Error(at, u8"应为整数");
    } else {
      check.Error(at, u8"未知字段（可用：port、name、settings、tls_ca、tls_pin）");
    }
  }
  if (!hasPort) check.Error(place, u8"缺少 \"port\"");
  reader.edits = Merge(defaults, own);
  // Said only of a reader otherwise well written: after another mistake
  // in it, this one would only be its echo.
  if (check.count() == errorsBefore && !reader.edits.Any())
    check.Error(place, u8"没有要设置的字段（在 \"settings\" 或 \"defaults\" 中给出）");
  // The window's rule, where the file alone decides it.
  if (EditsBreakKeyTriggerRule(reader.edits)) check.Error(place, KeyTriggerRuleText());
  site->readers.push_back(std::move(reader));
}

constexpr std::size_t kMostDepth = 32;
struct TooDeep {};

// Fields written twice in one object, told with their place: JSON allows
// them, and the library would quietly keep the last one, so a copied line
// could send a value nobody meant. Follows the parser's events to know the
// place ("readers[2].settings.delay").
class DuplicateKeys {
 public:
  explicit DuplicateKeys(Checker& check) : check_(check) {}

  bool operator()(int /*depth*/, InJson::parse_event_t event, InJson& parsed) {
    using E = InJson::parse_event_t;
    switch (event) {
      case E::object_start:
      case E::array_start:
        // A site file is three levels deep; a hostile one could nest
        // millions, each costing memory here and in the parsed tree.
        if (frames_.size() >= kMostDepth) throw TooDeep{};
        Begin();
        frames_.push_back(Frame{event == E::array_start, 0, {}, {}});
        break;
      case E::object_end:
      case E::array_end:
        if (!frames_.empty()) frames_.pop_back();
        break;
      case E::key:
        if (!frames_.empty() && parsed.is_string()) {
          Frame& f = frames_.back();
          f.key = parsed.get<std::string>();
          if (!f.keys.insert(f.key).second) check_.Error(Place(), u8"字段重复（同一对象中只能出现一次）");
        }
        break;
      case E::value:
        Begin();
        break;
    }
    return true;  // keep everything: the checks that follow need it all
  }

 private:
  struct Frame {
    bool array = false;
    std::size_t next = 0;  // arrays: index of the next element
    std::set<std::string> keys;
    std::string key;       // objects: the key whose value comes now
  };

  // A value or a container starts inside the innermost frame.
  void Begin() {
    if (!frames_.empty() && frames_.back().array) ++frames_.back().next;
  }

  std::string Place() const {
    std::string place;
    for (const Frame& f : frames_) {
      if (f.array) {
        place += "[" + std::to_string(f.next - 1) + "]";
      } else {
        place = Join(place, f.key);
      }
    }
    return place;
  }

  Checker& check_;
  std::vector<Frame> frames_;
};

// "第 3 行第 14 列" for a byte offset in the text.
std::string LineAndColumn(const std::string& text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i + 1 < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return u8"第 " + std::to_string(line) + u8" 行第 " + std::to_string(column) + u8" 列";
}

// Each reader's trust: its own "tls_ca" and "tls_pin", else the site's.
// Readers with the same ones share one trust (and so the run makes one
// TLS context for them); each CA file is read once, a relative path from
// the site file's folder.
void AttachTlsTrust(const std::string& path, const std::optional<std::string>& siteCa,
                    const std::optional<std::string>& sitePin, SiteFile* site, Checker& check) {
  const std::filesystem::path folder = std::filesystem::u8path(path).parent_path();
  std::map<std::string, std::optional<std::string>> pems;  // CA file as written -> its text (nullopt: failed)
  std::map<std::pair<std::string, std::string>, std::shared_ptr<const TlsTrust>> trusts;
  for (SiteReader& r : site->readers) {
    const bool ownCa = r.tlsCa.has_value();
    if (!r.tlsCa) r.tlsCa = siteCa;
    if (!r.tlsPin) r.tlsPin = sitePin;
    if (!r.tlsCa && !r.tlsPin) continue;
    const std::string ca = r.tlsCa.value_or("");
    auto pem = pems.find(ca);
    if (!ca.empty() && pem == pems.end()) {
      std::filesystem::path file = std::filesystem::u8path(ca);
      if (file.is_relative()) file = folder / file;
      std::string cause;
      pem = pems.emplace(ca, ReadTlsCaFile(file.u8string(), &cause)).first;
      if (!pem->second) check.Error(ownCa ? Join(r.place, "tls_ca") : std::string("tls_ca"), cause);
    }
    if (!ca.empty() && !pem->second) continue;
    auto& trust = trusts[{ca, r.tlsPin.value_or("")}];
    if (!trust) {
      auto made = std::make_shared<TlsTrust>();
      if (!ca.empty()) made->caPem.push_back(*pem->second);
      if (r.tlsPin) made->pin = ParseTlsPin(*r.tlsPin);
      trust = std::move(made);
    }
    r.trust = trust;
  }
}

}  // namespace

bool ParseSiteFile(const std::string& path, const std::string& text, SiteFile* site,
                   std::vector<std::string>* errors) {
  Checker check(path, errors);
  InJson root;
  try {
    root = InJson::parse(text, DuplicateKeys(check));
  } catch (const InJson::parse_error& e) {
    check.Error(LineAndColumn(text, e.byte), u8"不是有效的 JSON");
    return false;
  } catch (const InJson::out_of_range&) {
    // A number no double holds (1e999): the grammar allows it, the library
    // refuses it with an exception of its own.
    check.Error(u8"整个文件", u8"含有超出范围的数字");
    return false;
  } catch (const TooDeep&) {
    check.Error(u8"整个文件", u8"嵌套太深（最多 " + std::to_string(kMostDepth) + u8" 层）");
    return false;
  }
  if (!root.is_object()) {
    check.Error(u8"整个文件", u8"应为对象（{\"readers\": [...]}）");
    return false;
  }

  std::optional<std::string> siteCa, sitePin;
  for (const char* key : {"tls_ca", "tls_pin"}) {
    if (const auto t = root.find(key); t != root.end())
      (std::string(key) == "tls_ca" ? siteCa : sitePin) = TlsText(*t, key, key, check);
  }

  FieldEdits defaults;
  if (const auto d = root.find("defaults"); d != root.end()) {
    ReadSettings(*d, "defaults", &defaults, check);
    if (d->is_null()) check.Error("defaults", u8"应为对象（{...}）");
  }
  for (const auto& [key, v] : root.items()) {
    if (key == "readers" || key == "defaults" || key == "tls_ca" || key == "tls_pin") continue;
    if (key == "command") {
      // A read's output may be applied; another command's may not.
      if (!v.is_string() || v.get<std::string>() != "read")
        check.Error(KeyText(key), u8"只能是 \"read\"（read --json 的输出）");
    } else if (key == "summary") {
      if (!v.is_object()) check.Error(KeyText(key), u8"应为对象");
    } else if (key == "status" || key == "message") {
      // The read's own outcome: known, and only its form matters here.
      if (!v.is_string()) check.Error(KeyText(key), u8"应为文字");
    } else if (key == "exit_status") {
      if (!v.is_number_integer()) check.Error(KeyText(key), u8"应为整数");
    } else {
      check.Error(KeyText(key), u8"未知字段（可用：readers、defaults、tls_ca、tls_pin）");
    }
  }

  const auto readers = root.find("readers");
  if (readers == root.end()) {
    check.Error(u8"整个文件", u8"缺少 \"readers\"");
  } else if (!readers->is_array() || readers->empty()) {
    check.Error("readers", u8"应为非空的列表（[{\"port\": \"COM5\"}, ...]）");
  } else {
    // One allocation for all: a vector grown by doubling holds up to twice
    // its readers at the moment it grows, megabytes for a large site.
    site->readers.reserve(readers->size());
    for (std::size_t i = 0; i < readers->size(); ++i)
      ReadReader((*readers)[i], At("readers", i), defaults, site, check);
  }

  if (check.ok()) AttachTlsTrust(path, siteCa, sitePin, site, check);

  std::map<std::string, std::string> seen;
  for (const SiteReader& r : site->readers) {
    if (r.number == 0 && r.url.empty()) continue;  // already refused
    const auto [it, fresh] = seen.emplace(ReaderKey(r), r.place);
    if (!fresh) check.Error(r.place, u8"与 " + it->second + u8" 是同一个读卡器（" + r.port + u8"）");
  }
  return check.ok();
}

bool LoadSiteFile(const std::string& path, SiteFile* site, std::vector<std::string>* errors) {
  // As --from reads its file: a named pipe or a device (apply /dev/ptmx)
  // would otherwise hold the run in open() or read() for ever, and a
  // runaway file (a site file is a few kilobytes) would fill the memory.
  std::string text;
  if (const auto cause = ReadInputFile(path, kMostBytes, &text)) {
    errors->push_back(u8"无法打开站点文件 \"" + path + u8"\"：" + *cause);
    return false;
  }
  return ParseSiteFile(path, text, site, errors);
}

}  // namespace veltrane::cli
