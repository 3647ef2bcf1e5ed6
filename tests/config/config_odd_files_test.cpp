// config.ini that is not a plain readable, writable file, in the shapes only
// POSIX systems give it (a directory and a read-only file are tested on
// every platform): the tool starts, shows the defaults, never blocks, and
// says when a save fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "config/config_file.h"
#include "config/profile_file.h"
#include "saved_settings.h"
#include "temp_dir.h"

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using F = DeviceSettings;

DeviceSettings DefaultsRecord() {
  TempDir fresh;
  std::string path;
  DeviceSettings s;
  LoadConfig(path, s);
  return s;
}

TEST(ConfigOddFiles, NotARegularFileShowsTheDefaultsAndEverySaveSaysWhy) {
  const struct {
    const char* what;
    std::function<void(const TempDir&)> make;
  } cases[] = {
      // Opening a FIFO for reading would wait for a writer forever.
      {"named pipe", [](const TempDir& d) { ASSERT_EQ(::mkfifo(d.File("config.ini").c_str(), 0644), 0); }},
      {"symlink to a directory",
       [](const TempDir& d) {
         fs::create_directory(d.File("elsewhere"));
         fs::create_symlink(d.File("elsewhere"), d.File("config.ini"));
       }},
  };
  const DeviceSettings defaults = DefaultsRecord();
  for (const auto& c : cases) {
    TempDir dir;
    c.make(dir);
    std::string path;
    DeviceSettings s;
    s.bytes.fill(0);
    FileStatus defaultsSaved;
    EXPECT_EQ(LoadConfig(path, s, &defaultsSaved), 0) << c.what;
    EXPECT_EQ(s, defaults) << c.what << ": the controls show the defaults, not zeros";
    EXPECT_EQ(defaultsSaved.error, FileError::kNotRegular) << c.what;

    const FileStatus send = SaveConfig(SomeSettings(), path);
    const FileStatus exit = SavePortNumber(3, path);
    EXPECT_EQ(send.error, FileError::kNotRegular) << c.what;
    EXPECT_EQ(exit.error, FileError::kNotRegular) << c.what;
    EXPECT_EQ(ConfigSaveFailureText(send), ConfigSaveFailureText(defaultsSaved));
    EXPECT_EQ(ConfigSaveFailureText(exit).rfind(u8"无法保存 config.ini：", 0), 0u) << c.what;
    EXPECT_FALSE(fs::is_regular_file(dir.File("config.ini"))) << c.what << ": left as it was";
  }
}

// A config.ini shared through a symlink: saves change the shared file, in
// its own directory, and the link stays a link.
TEST(ConfigOddFiles, SymlinkIsWrittenThrough) {
  TempDir dir;
  fs::create_directory(dir.File("shared"));
  dir.Write("shared/team.ini", "; shared\n[CONFIG]\nComm=2\n");
  fs::create_symlink("shared/team.ini", dir.File("config.ini"));  // relative, as people make them
  std::string path;
  DeviceSettings s;
  EXPECT_EQ(LoadConfig(path, s), 2);
  ASSERT_TRUE(SaveConfig(SomeSettings(), path).ok());
  ASSERT_TRUE(SavePortNumber(7, path).ok());

  EXPECT_TRUE(fs::is_symlink(dir.File("config.ini")));
  EXPECT_EQ(fs::read_symlink(dir.File("config.ini")), "shared/team.ini");
  EXPECT_EQ(GetProfileInt("CONFIG", "Comm", 0, dir.File("shared/team.ini")), 7);
  EXPECT_EQ(GetProfileInt("RADIO", "Password", 0, dir.File("shared/team.ini")), 4242);
  EXPECT_EQ(dir.Read("shared/team.ini").rfind("; shared\n", 0), 0u);
  EXPECT_EQ(Entries(dir.path()), 2u);
  EXPECT_EQ(Entries(dir.File("shared")), 1u) << "no temporary file left beside the target";
}

}  // namespace
}  // namespace veltrane
