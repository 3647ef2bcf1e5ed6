#include "cli/settings_edit.h"

#include <limits>

#include "cli/input_file.h"
#include "config/config_file.h"
#include "device/settings_fields.h"

namespace veltrane::cli {

namespace {

using F = DeviceSettings;

bool Fail(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

}  // namespace

bool RecordFromConfigFile(const std::string& path, DeviceSettings* record, std::string* error) {
  // Read as the window reads config.ini: never waiting on a pipe or a
  // device, and only a regular file.
  std::string content;
  if (const auto cause = ReadInputFile(path, std::numeric_limits<std::size_t>::max(), &content))
    return Fail(error, u8"无法打开配置文件 \"" + path + u8"\"：" + *cause);
  DeviceSettings loaded;
  if (!ReadSettingsText(content, loaded))
    return Fail(error, u8"配置文件 \"" + path + u8"\" 中没有任何设置（不是 config.ini 格式）");
  *record = RecordAsWindowSends(loaded);
  return true;
}

bool ApplyEdits(const FieldEdits& e, DeviceSettings* record, std::string* error) {
  DeviceSettings& r = *record;
  if (e.password) r.SetPassword(static_cast<uint16_t>(*e.password));
  if (e.workMode) r[F::kWorkMode] = *e.workMode;
  if (e.trigger) r[F::kTriggerMode] = *e.trigger;
  if (e.channels) SetChannelList(r, *e.channels);
  if (e.repeatBlock) r[F::kKeepAlive] = *e.repeatBlock ? 1 : 0;
  if (e.cardSync) r[F::kCardSync] = *e.cardSync ? 1 : 0;
  if (e.wiegand) r[F::kWiegand] = *e.wiegand;
  if (e.remote) r[F::kRemote] = *e.remote ? 1 : 0;
  if (e.delay) r[F::kDelay] = *e.delay;
  if (e.sensitivity || e.enhance)
    SetSensitivity(r, e.sensitivity ? *e.sensitivity : SensitivityLevel(r), e.enhance ? *e.enhance : EnhanceOn(r));
  r.SetRadioAddr(kRadioAddress);

  if (KeyTrigger(r)) {
    const bool otherChannels = e.channels && *e.channels != std::vector<int>{1};
    if (otherChannels || (e.repeatBlock && *e.repeatBlock))
      return Fail(error, u8"按键触发方式下只能使用通道1，且不能屏蔽卡重复响应");
    ApplyKeyTriggerRule(r);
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
    // The window's record before anything was loaded: a fresh config.ini.
    *record = RecordAsWindowSends(DefaultSettings());
  }
  if (!ApplyEdits(cl.edits, record, error)) return false;
  // Reading a card needs no password; a card written with one the reader
  // refuses would never open it.
  return cl.command != Command::kCardInit || PasswordAccepted(*record, error);
}

}  // namespace veltrane::cli
