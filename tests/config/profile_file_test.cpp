#include "config/profile_file.h"

#include <gtest/gtest.h>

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
            "plus=+4660\r\n"
            "hex=0x1fz\r\n"
            "octal=0o17\r\n"
            "binary=0b1012\r\n"
            "upperhex=0X10\r\n"
            "neghex=-0x10\r\n"
            "bare0x=0x\r\n"
            "sign=-\r\n"
            "twosigns=+-5\r\n"
            "hexwrap=0x1ffffffff\r\n"
            "octal9=0o79\r\n"
            "tabbed=\t 3\r\n"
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
      {"Main", "plus", 4660},  {"Main", "hex", 0x1F},  {"Main", "octal", 017},
      {"Main", "binary", 5},   {"Main", "upperhex", 0}, {"Main", "neghex", -16},
      {"Main", "bare0x", 0},   {"Main", "sign", 0},    {"Main", "twosigns", 0},
      {"Main", "hexwrap", -1}, {"Main", "octal9", 7},  {"Main", "tabbed", 3},
      {"Main", "huge", static_cast<int>(99999999999LL & 0xFFFFFFFF)},
      {"Main", "spaced", 7},   {"Main", "dup", 1},     {"Other", "plain", 9},
      {"Main", "missing", 0},  {"Nowhere", "plain", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetProfileInt(c.section, c.key, 0, p), c.expected) << c.section << "/" << c.key;
  EXPECT_EQ(GetProfileInt("Main", "missing", 77, p), 77);
  EXPECT_EQ(GetProfileInt("Main", "empty", 77, p), 77) << "an empty value reads as the default";
  EXPECT_EQ(GetProfileInt("Main", "letters", 77, p), 0);
  EXPECT_EQ(GetProfileInt("Main", "plain", 77, dir.File("absent.ini")), 77);
  EXPECT_EQ(static_cast<uint8_t>(GetProfileInt("Main", "huge", 0, p)), 0xFF);
}

TEST(ProfileFile, WritesCreateReplaceAndLeaveTheRestAlone) {
  TempDir dir;
  const std::string p = dir.File("p.ini");
  EXPECT_TRUE(WriteProfileString("A", "x", "1", p).ok());
  EXPECT_EQ(dir.Read("p.ini"), "[A]\nx=1\n");

  dir.Write("p.ini", "; kept comment\r\n[a]\r\nX=old\r\nother=keep\r\n\r\n[B]\r\nstray line\r\n");
  EXPECT_TRUE(WriteProfileString("A", "x", "2", p).ok());
  EXPECT_TRUE(WriteProfileString("A", "new", "3", p).ok());
  EXPECT_TRUE(WriteProfileString("C", "k", "-1", p).ok());
  EXPECT_EQ(dir.Read("p.ini"),
            "; kept comment\r\n[a]\r\nx=2\r\nother=keep\r\nnew=3\r\n\r\n[B]\r\nstray line\r\n"
            "[C]\r\nk=-1\r\n");
  EXPECT_EQ(GetProfileInt("a", "X", 0, p), 2);
}

// Every step of a replacement failing in turn: the old file stays as it
// was, nothing is left beside it, and the failure is reported.
TEST(ProfileFile, FailedWriteLeavesTheOldFile) {
  for (WriteFault fault : {WriteFault::kWrite, WriteFault::kFlush, WriteFault::kRename}) {
    TempDir dir;
    dir.Write("p.ini", "[A]\nx=1\n");
    ProfileBatch batch(dir.File("p.ini"));
    batch.WriteString("A", "x", "2");
    batch.WriteString("B", "y", "3");
    EXPECT_FALSE(batch.Commit(fault).ok()) << static_cast<int>(fault);
    EXPECT_EQ(dir.Read("p.ini"), "[A]\nx=1\n") << static_cast<int>(fault);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1)
        << static_cast<int>(fault);
  }
}

// Lines the writes do not touch keep their bytes and their own line ends,
// also a last line without one.
TEST(ProfileFile, UntouchedLinesKeepTheirBytes) {
  TempDir dir;
  const char kOld[] = "\xEF\xBB\xBF;c\r\n[A]\nx=1\r\n  y = 2 \n\x01\x00z\r\n[B]\r\nlast";
  const char kNew[] =
      "\xEF\xBB\xBF;c\r\n[A]\nx=5\r\n  y = 2 \n\x01\x00z\r\n[B]\r\nlast\r\nn=6\r\n";
  dir.Write("p.ini", std::string(kOld, sizeof kOld - 1));
  const std::string p = dir.File("p.ini");
  ASSERT_TRUE(WriteProfileString("A", "x", "5", p).ok());
  ASSERT_TRUE(WriteProfileString("B", "n", "6", p).ok());
  EXPECT_EQ(dir.Read("p.ini"), std::string(kNew, sizeof kNew - 1));
  EXPECT_EQ(GetProfileInt("A", "y", 0, p), 2);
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
  EXPECT_EQ(WriteProfileString("A", "x", "1", dir.File("sub.ini")).error, FileError::kNotRegular);
  EXPECT_EQ(GetProfileInt("A", "x", 0, dir.File("sub.ini")), 0);
}

}  // namespace
}  // namespace veltrane
