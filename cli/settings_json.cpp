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

Json SettingsJson(const DeviceSettings& r) {
  Json channels = Json::array();
  const long count = Signed8(r[F::kChannelCount]);
  for (long i = 0; i < count && i < static_cast<long>(F::kChannelSlots); ++i)
    channels.push_back(Json(Signed8(r[F::kChannels + i])));
  const uint8_t sensitivity = r[F::kSensitivity];

  Json j = Json::object();
  j["password"] = Json(r.Password());
  j["work_mode"] = Json(r[F::kWorkMode] ? "content" : "number");
  j["trigger"] = Json(r[F::kTriggerMode] ? "auto" : "key");
  j["channels"] = std::move(channels);
  j["repeat_block"] = Json(r[F::kKeepAlive] != 0);
  j["card_sync"] = Json(r[F::kCardSync] != 0);
  j["sensitivity"] = Json(kLevelWords[sensitivity & 3]);
  j["enhance"] = Json((sensitivity & 4) == 0);
  j["wiegand"] = Json(r[F::kWiegand] == 1 ? 26 : 34);
  j["remote"] = Json(r[F::kRemote] != 0);
  j["delay"] = Json(Signed8(r[F::kDelay]));
  j["radio_address"] = Json(r.RadioAddr());
  j["raw"] = Json(FormatHex(r.bytes.data(), r.bytes.size()));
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
