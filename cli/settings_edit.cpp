#include "cli/settings_edit.h"

#include <limits>

#include "cli/input_file.h"
#include "config/config_file.h"
#include "device/settings_fields.h"

namespace veltrane::cli {

namespace {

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

bool PasswordAccepted(const DeviceSettings& record, std::string* error) {
  const SettingsField& password = FieldOf(FieldId::kPassword);
  if (record.Password() < password.min)
    return Fail(error, WindowCheckText(password, FieldRefusal::kOutOfRange));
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
