#include "config/profile_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "config/profile_doc.h"
#include "tests/config/line_ends.h"

#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"

namespace veltrane {
namespace {

using test::AddedLines;
using test::ReadFileText;
using test::TempDir;
using test::WriteFileText;

TEST(ProfileFile, IntegerReadingRules) {
  TempDir dir;
  WriteFileText(dir / "p.ini",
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
  const std::string p = dir / "p.ini";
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
  EXPECT_EQ(GetProfileInt("Main", "plain", 77, dir / "absent.ini"), 77);
  EXPECT_EQ(static_cast<uint8_t>(GetProfileInt("Main", "huge", 0, p)), 0xFF);
}

TEST(ProfileFile, WritesCreateReplaceAndLeaveTheRestAlone) {
  TempDir dir;
  const std::string p = dir / "p.ini";
  EXPECT_TRUE(WriteProfileString("A", "x", "1", p).ok());
  EXPECT_EQ(ReadFileText(dir / "p.ini"), AddedLines("[A]\nx=1\n"));

  WriteFileText(dir / "p.ini", "; kept comment\r\n[a]\r\nX=old\r\nother=keep\r\n\r\n[B]\r\nstray line\r\n");
  EXPECT_TRUE(WriteProfileString("A", "x", "2", p).ok());
  EXPECT_TRUE(WriteProfileString("A", "new", "3", p).ok());
  EXPECT_TRUE(WriteProfileString("C", "k", "-1", p).ok());
  EXPECT_EQ(ReadFileText(dir / "p.ini"),
            "; kept comment\r\n[a]\r\nx=2\r\nother=keep\r\nnew=3\r\n\r\n[B]\r\nstray line\r\n"
            "[C]\r\nk=-1\r\n");
  EXPECT_EQ(GetProfileInt("a", "X", 0, p), 2);
}

// Every step of a replacement failing in turn: the old file stays as it
// was, nothing is left beside it, and the failure is reported.
TEST(ProfileFile, FailedWriteLeavesTheOldFile) {
  for (WriteFault fault : {WriteFault::kWrite, WriteFault::kFlush, WriteFault::kRename}) {
    TempDir dir;
    WriteFileText(dir / "p.ini", "[A]\nx=1\n");
    ProfileBatch batch(dir / "p.ini");
    batch.WriteString("A", "x", "2");
    batch.WriteString("B", "y", "3");
    EXPECT_FALSE(batch.Commit(fault).ok()) << static_cast<int>(fault);
    EXPECT_EQ(ReadFileText(dir / "p.ini"), "[A]\nx=1\n") << static_cast<int>(fault);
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
  WriteFileText(dir / "p.ini", std::string(kOld, sizeof kOld - 1));
  const std::string p = dir / "p.ini";
  ASSERT_TRUE(WriteProfileString("A", "x", "5", p).ok());
  ASSERT_TRUE(WriteProfileString("B", "n", "6", p).ok());
  EXPECT_EQ(ReadFileText(dir / "p.ini"), std::string(kNew, sizeof kNew - 1));
  EXPECT_EQ(GetProfileInt("A", "y", 0, p), 2);
}

TEST(ProfileFile, WritesLeaveNoTemporaryFilesBehind) {
  TempDir dir;
  const std::string p = dir / "p.ini";
  for (int i = 0; i < 20; ++i) WriteProfileString("S", "k" + std::to_string(i % 3), "v", p);
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

// UTF-16 with its byte-order mark, as Notepad saves "Unicode" (little
// endian) and "Unicode big endian".
std::string Utf16(const std::u16string& text, bool bigEndian) {
  std::string out(bigEndian ? "\xFE\xFF" : "\xFF\xFE", 2);
  for (char16_t u : text) {
    const char low = static_cast<char>(u & 0xFF), high = static_cast<char>(u >> 8);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  }
  return out;
}

// A UTF-16 file is read as text, not as bytes with zeros between them, and
// a write keeps its byte order: untouched lines (Chinese, a character
// outside the basic plane, a lone surrogate, a last odd byte) come back unit
// for unit.
TEST(ProfileFile, Utf16FileIsReadAndWrittenBackInItsByteOrder) {
  for (const bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big endian" : "little endian");
    TempDir dir;
    const std::string p = dir / "p.ini";
    const std::u16string before =
        u"; \u8BBE\u7F6E \U0001F600 \xD800!\r\n[RADIO]\r\nPassword=4321\r\n[\u4E2D]\r\nk=7";
    WriteFileText(p, Utf16(before, bigEndian) + "\x41");
    EXPECT_EQ(GetProfileInt("RADIO", "Password", 0, p), 4321);
    EXPECT_EQ(GetProfileInt("\xE4\xB8\xAD", "k", 0, p), 7) << "a Chinese section name";
    EXPECT_EQ(GetProfileInt("RADIO", "Missing", 0, p), 0);

    ASSERT_TRUE(WriteProfileString("RADIO", "Password", "1234", p).ok());
    ASSERT_TRUE(WriteProfileString("OTHER", "Delay", "3", p).ok());
    const std::u16string eol = u"\r\n";  // the file's own, and Windows' in any case
    EXPECT_EQ(ReadFileText(p),
              Utf16(u"; \u8BBE\u7F6E \U0001F600 \xD800!\r\n[RADIO]\r\nPassword=1234\r\n"
                    u"[\u4E2D]\r\nk=7" + eol + u"[OTHER]" + eol + u"Delay=3" + eol,
                    bigEndian) +
                  "\x41");
    EXPECT_EQ(GetProfileInt("RADIO", "Password", 0, p), 1234);
  }

  // A file that only starts like one (a single FF or FE byte) stays bytes.
  TempDir dir;
  const std::string p = dir / "p.ini";
  for (const char* start : {"\xFF", "\xFE"}) {
    WriteFileText(p, std::string(start) + "\n[A]\nx=1\n");
    ASSERT_TRUE(WriteProfileString("A", "x", "2", p).ok());
    EXPECT_EQ(ReadFileText(p), std::string(start) + "\n[A]\nx=2\n");
  }
}

// Lines an edit adds take the line end it is given (Windows: CRLF, as the
// system's profile functions write, even into a file with bare LF), or the
// file's own; the lines already there keep theirs.
TEST(ProfileFile, AddedLinesTakeTheGivenLineEnd) {
  struct Case {
    const char* before;
    const char* added;
    const char* after;
  } cases[] = {
      {"", "", "[A]\nx=1\n[B]\ny=2\n"},
      {"", "\r\n", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n"},
      {"[A]\nz=0\n", "\r\n", "[A]\nz=0\nx=1\r\n[B]\r\ny=2\r\n"},
      {"[A]\nz=0\n", "", "[A]\nz=0\nx=1\n[B]\ny=2\n"},
      {"[A]\r\nz=0", "\r\n", "[A]\r\nz=0\r\nx=1\r\n[B]\r\ny=2\r\n"},
      {"[A]\r\nz=0\n", "", "[A]\r\nz=0\nx=1\r\n[B]\r\ny=2\r\n"},
  };
  for (const Case& c : cases) {
    ProfileDoc doc(c.before, c.added);
    doc.SetString("A", "x", "1");
    doc.SetString("B", "y", "2");
    EXPECT_EQ(doc.Text(), c.after) << "before: " << c.before << " added: " << c.added;
  }
}

// Two savers of one file at once, each changing only its own key: with the
// lock, each save reads what the other wrote last, so a key once written is
// never set back by the other's save. Without it, one save reads the file,
// the other replaces it, and the first then writes the old value back.
TEST(ProfileFile, ConcurrentSavesNeverDropTheOthersKeys) {
  TempDir dir;
  const std::string p = dir / "p.ini";
  constexpr int kSaves = 150;
  auto saver = [&p](const std::string& key, std::string* failure) {
    for (int i = 1; i <= kSaves && failure->empty(); ++i) {
      ProfileBatch batch(p);
      batch.WriteString("S", key, std::to_string(i));
      if (const FileStatus saved = batch.Commit(); !saved.ok()) {
        *failure = key + ": save " + std::to_string(i) + " failed, system error " +
                   std::to_string(saved.code);
        break;
      }
      const int now = GetProfileInt("S", key, 0, p);
      if (now != i)
        *failure = key + ": wrote " + std::to_string(i) + ", the file says " + std::to_string(now);
    }
  };
  std::string failureA, failureB;
  std::thread a(saver, "a", &failureA);
  std::thread b(saver, "b", &failureB);
  a.join();
  b.join();
  EXPECT_EQ(failureA, "");
  EXPECT_EQ(failureB, "");
  EXPECT_EQ(GetProfileInt("S", "a", 0, p), kSaves);
  EXPECT_EQ(GetProfileInt("S", "b", 0, p), kSaves);
}

// The lock is one per file: a second taker waits (here: not at all) and
// goes without; another file's lock is free; once released it can be had.
TEST(ProfileFile, LockIsHeldPerFileUntilReleased) {
  TempDir dir, other;
  const std::string p = dir / "config.ini";
  auto tryLock = [](const std::string& path) {
    bool held = false;
    std::thread t([&] { held = ProfileLock(path, 0).held(); });
    t.join();
    return held;
  };
  {
    const ProfileLock lock(p);
    ASSERT_TRUE(lock.held());
    EXPECT_FALSE(tryLock(p));
    EXPECT_TRUE(tryLock(other / "config.ini"));
  }
  EXPECT_TRUE(tryLock(p));
}

TEST(ProfileFile, WriteIntoAPathThatIsADirectoryFails) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub.ini");
  EXPECT_EQ(WriteProfileString("A", "x", "1", dir / "sub.ini").error, FileError::kNotRegular);
  EXPECT_EQ(GetProfileInt("A", "x", 0, dir / "sub.ini"), 0);
}

}  // namespace
}  // namespace veltrane
