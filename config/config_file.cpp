#include "config/config_file.h"

#include <algorithm>

#include "config/profile_file.h"
#include "device/settings_fields.h"

namespace veltrane {

namespace {

using F = DeviceSettings;

struct Default {
  const char* section;
  const char* key;
  const char* value;
};

// The defaults, in the order a fresh file gets them.
constexpr Default kDefaults[] = {
    {"CONFIG", "Comm", "0"},          {"RADIO", "RadioAddr", "47867"},
    {"RADIO", "Password", "57203"},   {"ACCESS", "Channel1", "1"},
    {"ACCESS", "Channel2", "0"},      {"ACCESS", "Channel3", "0"},
    {"ACCESS", "TriggerMode", "1"},   {"ACCESS", "WorkMode", "0"},
    {"ACCESS", "KeepAlive", "0"},     {"ACCESS", "CardSync", "0"},
    {"SENSITIVITY", "Sensitivity", "0"}, {"OTHER", "Weigand", "0"},
    {"OTHER", "Delay", "5"},          {"OTHER", "Remote", "1"},
};

struct ByteKey {
  const char* section;
  const char* key;
  std::size_t field;
};

// Single-byte fields in the order they are read.
constexpr ByteKey kByteKeys[] = {
    {"ACCESS", "Channel1", F::kChannels},         {"ACCESS", "Channel2", F::kChannels + 1},
    {"ACCESS", "Channel3", F::kChannels + 2},     {"ACCESS", "TriggerMode", F::kTriggerMode},
    {"ACCESS", "WorkMode", F::kWorkMode},         {"ACCESS", "KeepAlive", F::kKeepAlive},
    {"ACCESS", "CardSync", F::kCardSync},         {"SENSITIVITY", "Sensitivity", F::kSensitivity},
    {"OTHER", "Weigand", F::kWiegand},            {"OTHER", "Remote", F::kRemote},
    {"OTHER", "Delay", F::kDelay},
};

// config.ini keeps every byte as a signed decimal, as it always has.
std::string Signed(uint8_t b) { return std::to_string(SignedByte(b)); }

// The record's fields from a parsed file, each key with default 0.
void ReadSettingsFrom(const ProfileDoc& doc, DeviceSettings& settings) {
  settings.SetRadioAddr(static_cast<uint16_t>(doc.GetInt("RADIO", "RadioAddr", 0)));
  settings.SetPassword(static_cast<uint16_t>(doc.GetInt("RADIO", "Password", 0)));
  for (const ByteKey& k : kByteKeys)
    settings[k.field] = static_cast<uint8_t>(doc.GetInt(k.section, k.key, 0));
}

// The defaults as a parsed file, so they are read exactly as a file would be.
ProfileDoc DefaultsDoc() {
  ProfileDoc doc;
  for (const Default& d : kDefaults) doc.SetString(d.section, d.key, d.value);
  return doc;
}

}  // namespace

std::string MakeConfigPath() { return PathInCurrentDirectory("config.ini"); }

int LoadConfig(std::string& configPath, DeviceSettings& settings, FileStatus* defaultsSaved) {
  configPath = MakeConfigPath();
  const std::string& path = configPath;
  if (defaultsSaved) *defaultsSaved = {};

  ProfileDoc doc;
  if (LoadProfile(path, doc).ok()) {
    ReadSettingsFrom(doc, settings);
    return doc.GetInt("CONFIG", "Comm", 0);
  }

  // Not a readable regular file: the controls show the defaults whether or
  // not they can be written.
  ProfileBatch batch(path);
  for (const Default& d : kDefaults) batch.WriteString(d.section, d.key, d.value);
  const FileStatus saved = batch.Commit();
  if (defaultsSaved) *defaultsSaved = saved;
  ReadSettingsFrom(DefaultsDoc(), settings);
  return 0;
}

DeviceSettings DefaultSettings() {
  DeviceSettings settings;
  ReadSettingsFrom(DefaultsDoc(), settings);
  return settings;
}

bool ReadSettingsText(const std::string& content, DeviceSettings& settings) {
  const ProfileDoc doc(content);
  ReadSettingsFrom(doc, settings);
  std::string value;
  bool any = doc.GetString("RADIO", "RadioAddr", &value) || doc.GetString("RADIO", "Password", &value);
  for (const ByteKey& k : kByteKeys) any = any || doc.GetString(k.section, k.key, &value);
  return any;
}

void ReadSettings(const std::string& path, DeviceSettings& settings) {
  ProfileDoc doc;
  LoadProfile(path, doc);
  ReadSettingsFrom(doc, settings);
}

// The keys are written in their fixed order, but saved together: a crash in
// the middle of a save leaves the previous settings, not half of each.
FileStatus SaveConfig(const DeviceSettings& s, const std::string& path) {
  ProfileBatch batch(path);
  batch.WriteString("RADIO", "Password", std::to_string(s.Password()));

  // A count above the three slots cannot name more than three channels.
  const int count = std::min<int>(s[F::kChannelCount], F::kChannelSlots);
  const char* channelKeys[] = {"Channel1", "Channel2", "Channel3"};
  for (int channel = 1; channel <= 3; ++channel) {
    bool on = false;
    for (int i = 0; i < count; ++i) on = on || s[F::kChannels + i] == channel;
    batch.WriteString("ACCESS", channelKeys[channel - 1], on ? "1" : "0");
  }

  batch.WriteString("ACCESS", "WorkMode", Signed(s[F::kWorkMode]));
  batch.WriteString("ACCESS", "TriggerMode", Signed(s[F::kTriggerMode]));
  batch.WriteString("ACCESS", "KeepAlive", Signed(s[F::kKeepAlive]));
  batch.WriteString("ACCESS", "CardSync", Signed(s[F::kCardSync]));
  batch.WriteString("SENSITIVITY", "Sensitivity", Signed(s[F::kSensitivity]));
  // The file keeps the list position, one less than the record's code.
  batch.WriteString("OTHER", "Weigand", std::to_string(int(s[F::kWiegand]) - 1));
  batch.WriteString("OTHER", "Delay", Signed(s[F::kDelay]));
  batch.WriteString("OTHER", "Remote", Signed(s[F::kRemote]));
  return batch.Commit();
}

FileStatus SavePortNumber(int portNumber, const std::string& path) {
  return WriteProfileString("CONFIG", "Comm", std::to_string(portNumber), path);
}

}  // namespace veltrane
