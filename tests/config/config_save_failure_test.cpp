// Saves of config.ini that cannot be completed: the old file stays and the
// failure names its cause. Runs on every platform.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/config_file.h"
#include "saved_settings.h"
#include "temp_dir.h"

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using F = DeviceSettings;

TEST(ConfigSaveFailure, ReadOnlyFileIsReadButNeverWritten) {
  TempDir dir;
  const std::string content = "[CONFIG]\nComm=4\n[OTHER]\nDelay=+12\n";
  dir.Write("config.ini", content);
  // The read-only attribute on Windows, mode 0444 here.
  fs::permissions(dir.File("config.ini"), fs::perms::owner_read | fs::perms::group_read |
                                              fs::perms::others_read);
  std::string path;
  DeviceSettings s;
  EXPECT_EQ(LoadConfig(path, s), 4);
  // The leading plus of Delay=+12 is accepted.
  EXPECT_EQ(s[F::kDelay], 12);

  // SaveConfig reports kReadOnly instead of writing, and its text names that cause.
  const FileStatus send = SaveConfig(SomeSettings(), path);
  EXPECT_EQ(send.error, FileError::kReadOnly);
  EXPECT_EQ(ConfigSaveFailureText(send), u8"无法保存 config.ini：文件或磁盘是只读的");
  EXPECT_EQ(SavePortNumber(9, path).error, FileError::kReadOnly);
  // Neither failed save touched the file, and the directory holds only it, so no temporary file
  // was left.
  EXPECT_EQ(dir.Read("config.ini"), content);
  EXPECT_EQ(Entries(dir.path()), 1u);
}

// A directory named config.ini: the defaults are shown and every save says
// why it failed.
TEST(ConfigSaveFailure, DirectoryNamedConfigIni) {
  TempDir dir;
  fs::create_directory(dir.File("config.ini"));
  std::string path;
  DeviceSettings s;
  FileStatus defaultsSaved;
  // LoadConfig still returns port 0 and fills the defaults, while defaultsSaved records that
  // writing them failed because the path is not a regular file.
  EXPECT_EQ(LoadConfig(path, s, &defaultsSaved), 0);
  EXPECT_EQ(s.Password(), 57203);
  EXPECT_EQ(s[F::kDelay], 5);
  EXPECT_EQ(defaultsSaved.error, FileError::kNotRegular);
  EXPECT_EQ(SaveConfig(SomeSettings(), path).error, FileError::kNotRegular);
  EXPECT_EQ(SavePortNumber(3, path).error, FileError::kNotRegular);
  // The directory is left in place by every failed write.
  EXPECT_TRUE(fs::is_directory(dir.File("config.ini")));
}

TEST(ConfigSaveFailure, SaveFailureTextsNameTheCause) {
  // The text follows the error kind, not the code: 13 appears with two kinds and gives two texts.
  // Only kOther shows its code, here 5, and kNone gives an empty text.
  const struct {
    FileStatus status;
    const char* text;
  } cases[] = {
      {{FileError::kNoPermission, 13}, u8"无法保存 config.ini：没有写入权限"},
      {{FileError::kReadOnly, 30}, u8"无法保存 config.ini：文件或磁盘是只读的"},
      {{FileError::kNoSpace, 28}, u8"无法保存 config.ini：磁盘空间不足"},
      {{FileError::kNotRegular, 0}, u8"无法保存 config.ini：它不是普通文件（可能是目录或设备）"},
      {{FileError::kNotFound, 2}, u8"无法保存 config.ini：所在的目录不存在"},
      {{FileError::kUnreadable, 13}, u8"无法保存 config.ini：没有读取权限，无法保留文件原有的内容"},
      {{FileError::kOther, 5}, u8"无法保存 config.ini：系统错误（错误码 5）"},
      {{FileError::kNone, 0}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ConfigSaveFailureText(c.status), c.text);
}

}  // namespace
}  // namespace veltrane
