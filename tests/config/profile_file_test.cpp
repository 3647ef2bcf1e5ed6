#include "config/profile_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "temp_dir.h"

namespace veltrane {
namespace {

TEST(ProfileFile, IntegerReadingRules) {
  TempDir dir;
  dir.Write("p.ini",
            "\xEF\xBB\xBF[Main]\r\n"
            "plain=42\r\n"
            "minus=-56\r\n"
            "junk=12abc\r\n"
            "letters=abc\r\n"
            "empty=\r\n"
            "huge=99999999999\r\n"
            "  spaced  =  7  \r\n"
            "dup=1\r\n"
            "dup=2\r\n"
            "[Other]\r\n"
            "plain=9\r\n"
            "[main]\r\n"
            "late=5\r\n");
  const std::string p = dir.File("p.ini");
  struct Case {
    const char* section;
    const char* key;
    int expected;
  };
  const Case cases[] = {
      {"Main", "plain", 42},   {"MAIN", "PLAIN", 42},  {"Main", "minus", -56},
      {"Main", "junk", 12},    {"Main", "letters", 0}, {"Main", "empty", 0},
      {"Main", "huge", static_cast<int>(99999999999LL & 0xFFFFFFFF)},
      {"Main", "spaced", 7},   {"Main", "dup", 1},     {"Other", "plain", 9},
      {"Main", "missing", 0},  {"Nowhere", "plain", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetProfileInt(c.section, c.key, 0, p), c.expected) << c.section << "/" << c.key;
  EXPECT_EQ(GetProfileInt("Main", "missing", 77, p), 77);
  EXPECT_EQ(GetProfileInt("Main", "plain", 77, dir.File("absent.ini")), 77);
  EXPECT_EQ(static_cast<uint8_t>(GetProfileInt("Main", "huge", 0, p)), 0xFF);
}

TEST(ProfileFile, WritesCreateReplaceAndLeaveTheRestAlone) {
  TempDir dir;
  const std::string p = dir.File("p.ini");
  EXPECT_TRUE(WriteProfileString("A", "x", "1", p));
  EXPECT_EQ(dir.Read("p.ini"), "[A]\nx=1\n");

  dir.Write("p.ini", "; kept comment\r\n[a]\r\nX=old\r\nother=keep\r\n\r\n[B]\r\nstray line\r\n");
  EXPECT_TRUE(WriteProfileString("A", "x", "2", p));
  EXPECT_TRUE(WriteProfileString("A", "new", "3", p));
  EXPECT_TRUE(WriteProfileString("C", "k", "-1", p));
  EXPECT_EQ(dir.Read("p.ini"),
            "; kept comment\r\n[a]\r\nx=2\r\nother=keep\r\nnew=3\r\n\r\n[B]\r\nstray line\r\n"
            "[C]\r\nk=-1\r\n");
  EXPECT_EQ(GetProfileInt("a", "X", 0, p), 2);
}

TEST(ProfileFile, FailedWriteLeavesTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  TempDir dir;
  const std::string p = dir.File("p.ini");
  dir.Write("p.ini", "[A]\nx=1\n");
  ::chmod(dir.path().c_str(), 0555);
  EXPECT_FALSE(WriteProfileString("A", "x", "2", p));
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(dir.Read("p.ini"), "[A]\nx=1\n");
}

TEST(ProfileFile, WritesLeaveNoTemporaryFilesBehind) {
  TempDir dir;
  const std::string p = dir.File("p.ini");
  for (int i = 0; i < 20; ++i) WriteProfileString("S", "k" + std::to_string(i % 3), "v", p);
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST(ProfileFile, WriteIntoAPathThatIsADirectoryFails) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("sub.ini"));
  EXPECT_FALSE(WriteProfileString("A", "x", "1", dir.File("sub.ini")));
  EXPECT_EQ(GetProfileInt("A", "x", 0, dir.File("sub.ini")), 0);
}

}  // namespace
}  // namespace veltrane
