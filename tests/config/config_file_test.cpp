/*
 * Tests the config.ini layer: LoadConfig finds or creates the file in the working directory, fills
 * DeviceSettings and returns the port number from Comm. SaveConfig writes the device fields back,
 * and SavePortNumber writes only Comm. The tests check the exact file text, how odd values are
 * narrowed to bytes, Notepad encodings and hostile files. Each test runs in its own TempWorkDir,
 * so the relative config.ini lands there.
 */
#include "config/config_file.h"

#include <gtest/gtest.h>

#include <random>

#include "config/profile_file.h"
#include "tests/config/line_ends.h"
#include "tests/support/current_dir.h"
#include "tests/support/file_text.h"

namespace veltrane {
namespace {

using test::AddedLines;
using test::ReadFileText;
using test::TempWorkDir;
using test::WriteFileText;

using F = DeviceSettings;

TEST(ConfigFile, FirstStartWritesTheFourteenDefaults) {
  TempWorkDir dir;
  std::string path;
  DeviceSettings s;
  // 0xAA marks bytes that loading never sets; the channel count stays 0xAA below because the file
  // holds none.
  s.bytes.fill(0xAA);
  EXPECT_EQ(LoadConfig(path, s), 0);
  EXPECT_EQ(path, dir / "config.ini");
  // AddedLines swaps each \n for the platform's added line end, so the expected text holds on
  // every platform.
  EXPECT_EQ(ReadFileText(dir / "config.ini"),
            AddedLines("[CONFIG]\nComm=0\n"
                       "[RADIO]\nRadioAddr=47867\nPassword=57203\n"
                       "[ACCESS]\nChannel1=1\nChannel2=0\nChannel3=0\nTriggerMode=1\nWorkMode=0\n"
                       "KeepAlive=0\nCardSync=0\n"
                       "[SENSITIVITY]\nSensitivity=0\n"
                       "[OTHER]\nWeigand=0\nDelay=5\nRemote=1\n"));
  EXPECT_EQ(s.Password(), 57203);
  EXPECT_EQ(s.RadioAddr(), 47867);
  const struct {
    std::size_t at;
    uint8_t value;
  } expected[] = {{F::kChannels, 1}, {F::kChannels + 1, 0}, {F::kChannels + 2, 0},
                  {F::kTriggerMode, 1}, {F::kWorkMode, 0}, {F::kKeepAlive, 0},
                  {F::kCardSync, 0}, {F::kSensitivity, 0}, {F::kWiegand, 0},
                  {F::kDelay, 5}, {F::kRemote, 1}, {F::kChannelCount, 0xAA}};
  for (const auto& e : expected) EXPECT_EQ(s[e.at], e.value) << "byte " << e.at;
}

TEST(ConfigFile, LoadKeepsLowBitsAndReadsBadValuesAsTheReaderDoes) {
  TempWorkDir dir;
  WriteFileText(dir / "config.ini",
                "[config]\r\ncomm=12\r\n"
                "[RADIO]\r\nPassword=131071\r\nRadioAddr=-1\r\n"
                "[ACCESS]\r\nChannel1=abc\r\nChannel3=257\r\nTriggerMode=-1\r\n"
                "[OTHER]\r\nDelay=-56\r\nWeigand=1\r\nRemote=99999999999\r\n"
                "[ACCESS]\r\nChannel2=1\r\n");
  std::string path;
  DeviceSettings s;
  // Section and key names match whatever their case, so [config] comm=12 gives port 12.
  EXPECT_EQ(LoadConfig(path, s), 12);
  // Values keep only their low bits: 131071 is 0x1FFFF and becomes 0xFFFF, and -1 also becomes
  // 0xFFFF.
  EXPECT_EQ(s.Password(), 0xFFFF);
  EXPECT_EQ(s.RadioAddr(), 0xFFFF);
  EXPECT_EQ(s[F::kChannels], 0);       // "abc"
  EXPECT_EQ(s[F::kChannels + 1], 0);   // only in a duplicate section: not seen
  EXPECT_EQ(s[F::kChannels + 2], 1);   // 257
  EXPECT_EQ(s[F::kTriggerMode], 0xFF);
  // -56 is kept as its low byte, 256 - 56 = 200.
  EXPECT_EQ(s[F::kDelay], 200);
  EXPECT_EQ(s[F::kWiegand], 1);
  // 99999999999 is read wrapped to 32 bits, and its low byte is 0xFF.
  EXPECT_EQ(s[F::kRemote], 0xFF);
  EXPECT_EQ(s[F::kSensitivity], 0);    // missing section
}

TEST(ConfigFile, SaveThenLoadBringsBackWhatWasSent) {
  TempWorkDir dir;
  std::string path;
  DeviceSettings loaded;
  LoadConfig(path, loaded);

  DeviceSettings sent;  // as the collect step leaves it
  sent[F::kWorkMode] = 1;
  sent[F::kTriggerMode] = 1;
  sent[F::kChannelCount] = 2;
  sent[F::kChannels] = 1;
  sent[F::kChannels + 1] = 3;
  sent[F::kChannels + 2] = 2;  // beyond the count: not a checked box
  sent[F::kKeepAlive] = 1;
  sent[F::kCardSync] = 1;
  sent[F::kSensitivity] = 5;
  sent[F::kWiegand] = 2;
  sent[F::kRemote] = 0;
  sent[F::kDelay] = 200;
  sent.SetRadioAddr(kRadioAddress);
  sent.SetPassword(65000);
  SaveConfig(sent, path);

  // Channels are saved by number as checked boxes: with count 2, the listed 1 and 3 give
  // Channel1=1 and Channel3=1, and the 2 beyond the count leaves Channel2=0.
  EXPECT_EQ(GetProfileInt("ACCESS", "Channel1", 9, path), 1);
  EXPECT_EQ(GetProfileInt("ACCESS", "Channel2", 9, path), 0);
  EXPECT_EQ(GetProfileInt("ACCESS", "Channel3", 9, path), 1);
  EXPECT_EQ(GetProfileInt("OTHER", "Weigand", 9, path), 1);
  // The delay byte 200 is written as a signed byte, so the file holds -56.
  EXPECT_EQ(GetProfileInt("OTHER", "Delay", 9, path), -56);
  EXPECT_EQ(GetProfileInt("RADIO", "Password", 9, path), 65000);
  EXPECT_EQ(GetProfileInt("RADIO", "RadioAddr", 9, path), 47867) << "never saved";
  EXPECT_EQ(GetProfileInt("CONFIG", "Comm", 9, path), 0) << "never saved";

  DeviceSettings again;
  EXPECT_EQ(LoadConfig(path, again), 0);
  // The channel bytes come back in box order, 1, 0, 1, not as the sent list 1, 3, 2.
  EXPECT_EQ(again[F::kChannels], 1);
  EXPECT_EQ(again[F::kChannels + 1], 0);
  EXPECT_EQ(again[F::kChannels + 2], 1);
  EXPECT_EQ(again[F::kWiegand], 1) << "the list position of 34";
  for (std::size_t at : {F::kWorkMode, F::kTriggerMode, F::kKeepAlive, F::kCardSync,
                         F::kSensitivity, F::kRemote, F::kDelay})
    EXPECT_EQ(again[at], sent[at]) << "byte " << at;
  EXPECT_EQ(again.Password(), 65000);
}

TEST(ConfigFile, PortNumberIsSavedAloneAndLoadedBack) {
  TempWorkDir dir;
  std::string path;
  DeviceSettings s;
  LoadConfig(path, s);
  const std::string before = ReadFileText(dir / "config.ini");
  SavePortNumber(10, path);
  std::string expected = before;
  // Only the Comm value may change: the expected text is the old file with Comm=0 replaced, so any
  // other difference fails.
  expected.replace(expected.find("Comm=0"), 6, "Comm=10");
  EXPECT_EQ(ReadFileText(dir / "config.ini"), expected);
  EXPECT_EQ(LoadConfig(path, s), 10);
}

// config.ini as Notepad saves it: "Unicode" (UTF-16LE), "Unicode big
// endian" (UTF-16BE), "UTF-8" (with a byte-order mark). Its values are read,
// and saves keep its encoding and mark instead of appending 8-bit lines to
// a UTF-16 file.
TEST(ConfigFile, NotepadEncodingsAreReadAndKept) {
  enum class Enc { kLe, kBe, kUtf8Bom };
  // Text (the mark included, as U+FEFF) in the given encoding, and back.
  const auto encode = [](const std::u16string& text, Enc enc) {
    std::string bytes;
    for (char16_t u : text) {
      const char low = static_cast<char>(u & 0xFF), high = static_cast<char>(u >> 8);
      if (enc == Enc::kLe) bytes += {low, high};
      if (enc == Enc::kBe) bytes += {high, low};
      if (enc == Enc::kUtf8Bom) bytes += u == 0xFEFF ? std::string("\xEF\xBB\xBF") : std::string(1, low);  // ASCII below
    }
    return bytes;
  };
  const struct {
    Enc enc;
    const char* mark;
  } cases[] = {{Enc::kLe, "\xFF\xFE"}, {Enc::kBe, "\xFE\xFF"}, {Enc::kUtf8Bom, "\xEF\xBB\xBF"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mark);
    TempWorkDir dir;
    // Starts with U+FEFF so encode writes the mark, and ends with ;x, a line no key matches, which
    // saves must keep.
    const std::u16string before = u"\uFEFF[RADIO]\r\nPassword=4321\r\n[OTHER]\r\nDelay=9\r\n;x\r\n";
    WriteFileText(dir / "config.ini", encode(before, c.enc));
    std::string path;
    DeviceSettings s;
    LoadConfig(path, s);
    EXPECT_EQ(s.Password(), 4321);
    EXPECT_EQ(s[F::kDelay], 9);
    s.SetPassword(1234);
    ASSERT_TRUE(SaveConfig(s, path).ok());
    // SavePortNumber adds a [CONFIG] section the file lacks, which is checked below in the file's
    // encoding.
    ASSERT_TRUE(SavePortNumber(3, path).ok());
    const std::string saved = ReadFileText(dir / "config.ini");
    EXPECT_EQ(saved.substr(0, std::string(c.mark).size()), c.mark);
    // The keys changed where they were, the unknown line kept, the new
    // section added with CRLF: the file as Notepad would read it.
    for (const std::u16string& part : {std::u16string(u"[RADIO]\r\nPassword=1234\r\n"),
                                       std::u16string(u"Delay=9\r\n;x\r\n"),
                                       std::u16string(u"[CONFIG]\r\nComm=3\r\n")})
      EXPECT_NE(saved.find(encode(part, c.enc)), std::string::npos) << saved;
    EXPECT_EQ(saved.find(encode(u"\n\n", c.enc)), std::string::npos);
    // The search starts at index 1 so the leading mark is skipped; another UTF-8 mark anywhere
    // else would be found.
    EXPECT_EQ(saved.find("\xEF\xBB\xBF", 1), std::string::npos) << "one mark, at the start";
    if (c.enc != Enc::kUtf8Bom) {
      // A UTF-16 file must stay whole 16-bit units, so its size stays even.
      EXPECT_EQ(saved.size() % 2, 0u);
    }
    DeviceSettings again;
    EXPECT_EQ(LoadConfig(path, again), 3);
    EXPECT_EQ(again.Password(), 1234);
  }
}

TEST(ConfigFile, HostileFilesLoadWithoutHarm) {
  struct Case {
    const char* what;
    std::string content;
  };
  std::mt19937 rng(7);
  // 4096 bytes from a fixed seed, so every run loads the same garbage.
  std::string garbage(4096, '\0');
  for (char& c : garbage) c = static_cast<char>(rng());
  std::string huge;
  huge.reserve(10 << 20);
  while (huge.size() < (10u << 20)) huge += "[X]\nk=" + std::to_string(huge.size()) + "\n";
  huge += "[OTHER]\nDelay=7\n";
  const Case cases[] = {
      {"binary garbage", garbage},
      {"10 MB", huge},
      {"no line end, no sections", "Delay=3"},
      {"brackets only", "[\n]\n[[[\n=\n==\n"},
  };
  for (const Case& c : cases) {
    TempWorkDir dir;
    WriteFileText(dir / "config.ini", c.content);
    std::string path;
    DeviceSettings s;
    LoadConfig(path, s);
    // Every file must survive load, both saves and a second load that finds the port just saved.
    SaveConfig(s, path);
    SavePortNumber(3, path);
    EXPECT_EQ(LoadConfig(path, s), 3) << c.what;
  }
  TempWorkDir dir;
  // The huge file alone, loaded without saves, must still yield the Delay at its very end.
  WriteFileText(dir / "config.ini", huge);
  std::string path;
  DeviceSettings s;
  LoadConfig(path, s);
  EXPECT_EQ(s[F::kDelay], 7);
}

}  // namespace
}  // namespace veltrane
