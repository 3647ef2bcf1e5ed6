#include "cli/settings_edit.h"

#include <cstdio>
#include <memory>

#include "config/config_file.h"
#include "ui/dialog_values.h"
#include "ui/settings_rules.h"

namespace veltrane::cli {

namespace {

using F = DeviceSettings;

constexpr uint8_t kTriggerKey = 0;
constexpr uint8_t kEnhancementOffBit = 4;

bool Fail(std::string* error, const std::string& text) {
  *error = text;
  return false;
}


// The window's record before anything was loaded: a fresh config.ini.
DeviceSettings FreshConfigRecord() {
  DialogValues values;
  ListStates lists;
  DeviceSettings loaded;
  loaded[F::kChannels] = 1;
  loaded[F::kTriggerMode] = 1;
  loaded[F::kDelay] = 5;
  loaded[F::kRemote] = 1;
  loaded.SetPassword(57203);
  loaded.SetRadioAddr(kRadioAddress);
  ShowRecord(loaded, values, lists);
  CollectRecord(values, lists, loaded);
  return loaded;
}

}  // namespace

bool RecordFromConfigFile(const std::string& path, DeviceSettings* record, std::string* error) {
  if (!FileOpensForReading(path)) return Fail(error, u8"无法打开配置文件 \"" + path + "\"");
  DeviceSettings loaded;
  ReadSettings(path, loaded);
  DialogValues values;
  ListStates lists;
  ShowRecord(loaded, values, lists);
  ApplyTriggerRule(static_cast<int8_t>(loaded[F::kTriggerMode]), values);
  CollectRecord(values, lists, loaded);
  *record = loaded;
  return true;
}

bool ApplyEdits(const FieldEdits& e, DeviceSettings* record, std::string* error) {
  DeviceSettings& r = *record;
  if (e.password) r.SetPassword(static_cast<uint16_t>(*e.password));
  if (e.workMode) r[F::kWorkMode] = *e.workMode;
  if (e.trigger) r[F::kTriggerMode] = *e.trigger;
  if (e.channels) {
    // Packed from the first slot; slots past the count keep what they held.
    for (std::size_t i = 0; i < e.channels->size(); ++i)
      r[F::kChannels + i] = static_cast<uint8_t>((*e.channels)[i]);
    r[F::kChannelCount] = static_cast<uint8_t>(e.channels->size());
  }
  if (e.repeatBlock) r[F::kKeepAlive] = *e.repeatBlock ? 1 : 0;
  if (e.cardSync) r[F::kCardSync] = *e.cardSync ? 1 : 0;
  if (e.wiegand) r[F::kWiegand] = *e.wiegand;
  if (e.remote) r[F::kRemote] = *e.remote ? 1 : 0;
  if (e.delay) r[F::kDelay] = *e.delay;
  if (e.sensitivity || e.enhance) {
    const uint8_t old = r[F::kSensitivity];
    const int level = e.sensitivity ? *e.sensitivity : (old & 3);
    const bool enhance = e.enhance ? *e.enhance : (old & kEnhancementOffBit) == 0;
    r[F::kSensitivity] = static_cast<uint8_t>(level | (enhance ? 0 : kEnhancementOffBit));
  }
  r.SetRadioAddr(kRadioAddress);

  if (r[F::kTriggerMode] == kTriggerKey) {
    const bool otherChannels = e.channels && *e.channels != std::vector<int>{1};
    if (otherChannels || (e.repeatBlock && *e.repeatBlock))
      return Fail(error, u8"按键触发方式下只能使用通道1，且不能屏蔽卡重复响应");
    r[F::kChannelCount] = 1;
    r[F::kChannels] = 1;
    r[F::kKeepAlive] = 0;
  }
  return true;
}

bool PasswordAccepted(const DeviceSettings& record, std::string* error) {
  if (record.Password() < kPasswordMin)
    return Fail(error, u8"密码：" + IntegerRangeText(kPasswordMin, kPasswordMax));
  return true;
}

bool CardRecord(const CommandLine& cl, DeviceSettings* record, std::string* error) {
  if (cl.from) {
    if (!RecordFromConfigFile(*cl.from, record, error)) return false;
  } else {
    *record = FreshConfigRecord();
  }
  if (!ApplyEdits(cl.edits, record, error)) return false;
  // Reading a card needs no password; a card written with one the reader
  // refuses would never open it.
  return cl.command != Command::kCardInit || PasswordAccepted(*record, error);
}

}  // namespace veltrane::cli
