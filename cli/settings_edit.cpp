#include "cli/settings_edit.h"

#include <filesystem>
#include <system_error>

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

// What is wrong with a --from file that could not be read.
std::string UnreadableCause(const FileStatus& status, const std::string& path) {
  switch (status.error) {
    case FileError::kNotFound:
      return u8"文件不存在";
    case FileError::kNoPermission:
    case FileError::kUnreadable:
      return u8"没有读取权限";
    case FileError::kNotRegular: {
      std::error_code ignored;
      if (std::filesystem::is_directory(path, ignored)) return u8"这是一个目录，不是文件";
      return u8"它不是普通文件（设备或命名管道）";
    }
    default:
      return u8"系统错误（错误号 " + std::to_string(status.code) + u8"）";
  }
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
  // Read as the window reads config.ini: never waiting on a pipe or a
  // device, and only a regular file.
  std::string content;
  const FileStatus read = ReadRegularFile(path, content);
  if (!read.ok())
    return Fail(error, u8"无法打开配置文件 \"" + path + u8"\"：" + UnreadableCause(read, path));
  DeviceSettings loaded;
  if (!ReadSettingsText(content, loaded))
    return Fail(error, u8"配置文件 \"" + path + u8"\" 中没有任何设置（不是 config.ini 格式）");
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
