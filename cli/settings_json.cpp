#include "cli/settings_json.h"

#include "cli/level_words.h"
#include "common/hex_text.h"
#include "device/device_report.h"

namespace veltrane::cli {

namespace {

using F = DeviceSettings;

long Signed8(uint8_t b) { return static_cast<int8_t>(b); }

std::vector<std::string> ReportLines(const DeviceSettings& record) {
  const std::string report = FormatSettingsReport(record);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = report.find("\r\n", start);
    lines.push_back(report.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return lines;
}

}  // namespace

JsonValue SettingsJson(const DeviceSettings& r) {
  JsonValue channels = JsonValue::Array();
  const long count = Signed8(r[F::kChannelCount]);
  for (long i = 0; i < count && i < static_cast<long>(F::kChannelSlots); ++i)
    channels.Add(JsonValue::Number(Signed8(r[F::kChannels + i])));
  const uint8_t sensitivity = r[F::kSensitivity];

  JsonValue j = JsonValue::Object();
  j.Set("password", JsonValue::Number(r.Password()));
  j.Set("work_mode", JsonValue::String(r[F::kWorkMode] ? "content" : "number"));
  j.Set("trigger", JsonValue::String(r[F::kTriggerMode] ? "auto" : "key"));
  j.Set("channels", std::move(channels));
  j.Set("repeat_block", JsonValue::Bool(r[F::kKeepAlive] != 0));
  j.Set("card_sync", JsonValue::Bool(r[F::kCardSync] != 0));
  j.Set("sensitivity", JsonValue::String(kLevelWords[sensitivity & 3]));
  j.Set("enhance", JsonValue::Bool((sensitivity & 4) == 0));
  j.Set("wiegand", JsonValue::Number(r[F::kWiegand] == 1 ? 26 : 34));
  j.Set("remote", JsonValue::Bool(r[F::kRemote] != 0));
  j.Set("delay", JsonValue::Number(Signed8(r[F::kDelay])));
  j.Set("radio_address", JsonValue::Number(r.RadioAddr()));
  j.Set("raw", JsonValue::String(FormatHex(r.bytes.data(), r.bytes.size())));
  return j;
}

std::string OneLineReport(const DeviceSettings& record) {
  std::string text;
  for (const std::string& line : ReportLines(record)) {
    if (!text.empty()) text += "  ";
    text += line;
  }
  return text;
}

std::string TerminalReport(const DeviceSettings& record) {
  std::string text;
  for (const std::string& line : ReportLines(record)) text += line + "\n";
  return text;
}

}  // namespace veltrane::cli
