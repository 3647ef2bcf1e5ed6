/*
 * Renders a settings record two ways: as JSON for --json output, and as the window's report text
 * for people. SettingsJson walks kSettingsFields in order, turns each field's value variant into a
 * JSON value and appends the raw bytes as hex. The two text forms both split
 * FormatSettingsReport's CRLF-separated lines and join them again with their own separators.
 */
#include "cli/settings_json.h"

#include "common/hex_text.h"
#include "device/device_report.h"
#include "device/settings_fields.h"

namespace veltrane::cli {

namespace {

std::vector<std::string> ReportLines(const DeviceSettings& record) {
  const std::string report = FormatSettingsReport(record);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    // The piece after the last CRLF is always kept, empty or not, so text with no CRLF gives
    // exactly one line.
    const std::size_t end = report.find("\r\n", start);
    lines.push_back(report.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    // Adding 2 steps past both bytes of the CRLF.
    start = end + 2;
  }
  return lines;
}

}  // namespace

Json SettingsJson(const DeviceSettings& r) {
  Json j = Json::object();
  // Room for every member at once: growing the object copies its members,
  // whose names are const.
  j.get_ref<Json::object_t&>().reserve(kSettingsFields.size() + 1);
  for (const SettingsField& field : kSettingsFields) {
    const FieldValue value = field.read(r);
    // The last branch takes any value that is not a long, bool or string as the channel list;
    // std::get throws bad_variant_access if it is not a std::vector<int>.
    if (const auto* n = std::get_if<long>(&value)) j[field.name] = Json(*n);
    else if (const auto* b = std::get_if<bool>(&value)) j[field.name] = Json(*b);
    else if (const auto* t = std::get_if<std::string>(&value)) j[field.name] = Json(*t);
    else j[field.name] = Json(std::get<std::vector<int>>(value));
  }
  // "raw" is added after the fields, which is the +1 in the reserve above.
  j["raw"] = Json(FormatHex(r.bytes.data(), r.bytes.size()));
  return j;
}

std::string OneLineReport(const DeviceSettings& record) {
  std::string text;
  for (const std::string& line : ReportLines(record)) {
    // The separator is added only once text holds something, so the first line gets none before
    // it.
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
