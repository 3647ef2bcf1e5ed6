// Arbitrary config.ini content, then a save of an arbitrary record and of a
// port number. Checked, independently of the profile layer's own parser:
// - loading gives back exactly what was saved;
// - every old line that does not hold one of the written keys is still
//   there, byte for byte and in the same order;
// - the saved file is a regular file the next load reads.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_file.h"
#include "config/file_access.h"
#include "config/profile_encoding.h"

namespace {

using veltrane::DeviceSettings;
using F = DeviceSettings;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "config.ini property broken: %s\n", what);
  std::abort();
}

// The keys a save writes, by section (names as the file has them).
const char* const kWrittenKeys[] = {"Password",  "Channel1", "Channel2",   "Channel3",
                                    "WorkMode",  "TriggerMode", "KeepAlive", "CardSync",
                                    "Sensitivity", "Weigand", "Delay",      "Remote", "Comm"};

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  const char* blanks = " \t\r\f\v";
  const auto b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

// A line a save may legitimately rewrite: "key=value" for a written key.
bool HoldsWrittenKey(std::string_view line) {
  const std::string_view t = Trim(line);
  if (t.empty() || t[0] == ';' || t[0] == '#' || t[0] == '[') return false;
  const auto eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  const std::string_view key = Trim(t.substr(0, eq));
  for (const char* k : kWrittenKeys)
    if (EqualNoCase(key, k)) return true;
  return false;
}

// Lines without their ends ("\n" or "\r\n"; a last line may have none).
std::vector<std::string_view> Lines(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

DeviceSettings RecordFrom(const uint8_t* data, std::size_t size) {
  DeviceSettings s;
  for (std::size_t i = 0; i < s.bytes.size(); ++i)
    s.bytes[i] = size ? data[(size - 1 - i % size)] : static_cast<uint8_t>(i * 37);
  return s;
}

std::string ReadAll(const std::string& path) {
  std::string content;
  if (!veltrane::ReadRegularFile(path, content).ok()) Fail("the saved file cannot be read");
  return content;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = veltrane::MakeConfigPath();
  const std::string old(reinterpret_cast<const char*>(data), size);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  std::string configPath;
  DeviceSettings loaded;
  veltrane::LoadConfig(configPath, loaded);  // must not crash, whatever it finds

  const DeviceSettings sent = RecordFrom(data, size);
  const int port = static_cast<int>(size % 300) - 20;
  if (!veltrane::SaveConfig(sent, path).ok()) Fail("save of the record failed");
  if (!veltrane::SavePortNumber(port, path).ok()) Fail("save of the port failed");

  // Loaded back: the record in its file form.
  DeviceSettings back;
  if (veltrane::LoadConfig(configPath, back) != port) Fail("Comm not read back");
  const int count = sent[F::kChannelCount] < 3 ? sent[F::kChannelCount] : 3;
  for (int channel = 1; channel <= 3; ++channel) {
    bool on = false;
    for (int i = 0; i < count; ++i) on = on || sent[F::kChannels + i] == channel;
    if (back[F::kChannels + channel - 1] != (on ? 1 : 0)) Fail("channel state not read back");
  }
  for (std::size_t at : {F::kWorkMode, F::kTriggerMode, F::kKeepAlive, F::kCardSync,
                         F::kSensitivity, F::kDelay, F::kRemote})
    if (back[at] != sent[at]) Fail("byte field not read back");
  if (back[F::kWiegand] != static_cast<uint8_t>(sent[F::kWiegand] - 1)) Fail("Weigand not read back");
  if (back.Password() != sent.Password()) Fail("Password not read back");

  // Untouched lines survive, in order: compared as text, so that a UTF-16
  // file (written back in its own UTF-16) is judged by its characters.
  const veltrane::DecodedProfile oldText = veltrane::DecodeProfile(old);
  const veltrane::DecodedProfile nowText = veltrane::DecodeProfile(ReadAll(path));
  if (nowText.encoding != oldText.encoding) Fail("the file's encoding changed");
  const std::vector<std::string_view> before = Lines(oldText.text), after = Lines(nowText.text);
  std::size_t j = 0;
  for (std::string_view line : before) {
    if (HoldsWrittenKey(line)) continue;
    while (j < after.size() && after[j] != line) ++j;
    if (j == after.size()) Fail("an untouched line was lost or moved");
    ++j;
  }
  std::remove(path.c_str());
  return 0;
}
