#include "card/card_issuer_lib.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "card/card_issuer_calls.h"
#include "card/card_operations.h"
#include "card_fakes.h"
#include "subprocess.h"

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using test::Events;

// Controls of the fake library, reached through a handle of its own.
struct FakeControls {
  explicit FakeControls(const std::string& path) : lib(path) {}
  template <typename Fn>
  Fn Get(const char* name) const {
    return reinterpret_cast<Fn>(lib.Find(name));
  }
  void Script(std::vector<int32_t> results) const {
    Get<void (*)(const int32_t*, int32_t)>("FakeIssuer_Script")(results.data(),
                                                               static_cast<int32_t>(results.size()));
  }
  CardParamBlock LastBlock() const {
    CardParamBlock b;
    Get<void (*)(uint8_t*)>("FakeIssuer_LastBlock")(b.data());
    return b;
  }
  std::vector<std::pair<int32_t, int32_t>> Buzzer() const {
    int32_t raw[32];
    const int32_t n = Get<int32_t (*)(int32_t*, int32_t)>("FakeIssuer_Buzzer")(raw, 16);
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t i = 0; i < n; ++i) out.emplace_back(raw[2 * i], raw[2 * i + 1]);
    return out;
  }
  DynamicLibrary lib;
};

TEST(CardIssuerLibTest, BindsAllSixAndCallsThroughThem) {
  Events events;
  test::RecordingBoxes boxes(events);
  CCardIssuerLib lib(FAKE_ISSUER_FULL, boxes, test::ThrowingExit);
  ASSERT_TRUE(lib.Bound());
  EXPECT_TRUE(events.empty());

  FakeControls fake(FAKE_ISSUER_FULL);
  ASSERT_TRUE(fake.lib.Loaded());
  // Only the low 8 bits of the library's answer are the result code.
  fake.Script({0x100, 0x1FF, 0x105, 7});
  CardIssuerLibCalls calls(lib);
  CardParamBlock block;
  block[0] = 0x81;
  block[200] = 0x5A;
  EXPECT_EQ(calls.WriteCardData(block.data()), 0);
  EXPECT_EQ(fake.LastBlock().bytes, block.bytes);  // the block itself reached the library
  EXPECT_EQ(calls.WriteCardData(block.data()), -1);
  EXPECT_EQ(calls.WriteCardData(block.data()), 5);
  EXPECT_EQ(calls.WriteCardData(block.data()), 7);

  calls.ControlBuzzer(2, 1);
  calls.ControlBuzzer(1, 1);
  EXPECT_EQ(fake.Buzzer(), (std::vector<std::pair<int32_t, int32_t>>{{2, 1}, {1, 1}}));
}

TEST(CardIssuerLibTest, WideSuccessAnswerReadsTheCard) {
  Events events;
  test::RecordingBoxes boxes(events);
  test::RecordingLogBox log(events);
  CCardIssuerLib lib(FAKE_ISSUER_FULL, boxes, test::ThrowingExit);
  FakeControls fake(FAKE_ISSUER_FULL);
  fake.Script({0x100});
  CardIssuerLibCalls calls(lib);
  ReadCardNumber(1, calls, log, boxes);
  EXPECT_EQ(events, (Events{u8"log:卡号:12345678\r\n韦根26：0005222136\r\n增强灵敏度:开\r\n灵敏度：中\r\n版本:3\r\n"}));
  EXPECT_EQ(fake.Buzzer(), (std::vector<std::pair<int32_t, int32_t>>{{1, 1}}));
  LastWiegandNumber.clear();
}

TEST(CardIssuerLibTest, FailedBindingShowsOneMessageAndExitsWithZero) {
  test::TempDir dir;
  const std::string missing = dir / "libPublishAPI.so";
  const std::pair<std::string, std::string> cases[] = {
      {missing, u8"找不到\"" + missing + u8"\"动态链接库"},
      {FAKE_ISSUER_NO_GET_NUMBER, u8"调用动态链接库函数失败\n库中缺少函数：Card_GetNumber"},
  };
  for (const auto& [file, message] : cases) {
    SCOPED_TRACE(file);
    Events events;
    test::RecordingBoxes boxes(events);
    try {
      CCardIssuerLib lib(file, boxes, test::ThrowingExit);
      ADD_FAILURE() << "the binding went on after a failure";
    } catch (const test::ExitCalled& e) {
      EXPECT_EQ(e.status, 0);
    }
    EXPECT_EQ(events, (Events{"box[]:" + message}));
  }
}

// A library that is there but that the loader refuses: the first line stays
// the usual one, the second gives the loader's own reason.
TEST(CardIssuerLibTest, LibraryThatCannotBeLoadedSaysWhy) {
  test::TempDir dir;
  const std::string text = dir / "libPublishAPI.so";
  std::ofstream(text) << std::string(200, '#') << "\nnot a library\n";
  const std::string unresolved = dir / "sub/libPublishAPI.so";
  fs::create_directory(dir / "sub");
  fs::copy_file(FAKE_ISSUER_UNRESOLVED, unresolved);
  const std::pair<std::string, std::string> cases[] = {
      {text, "invalid ELF header"},
      {unresolved, "FakeIssuer_DefinedNowhere"},
  };
  for (const auto& [file, cause] : cases) {
    SCOPED_TRACE(file);
    Events events;
    test::RecordingBoxes boxes(events);
    // Named as the tool names it when it found the file itself.
    EXPECT_THROW(CCardIssuerLib(file, boxes, test::ThrowingExit, "libPublishAPI.so"), test::ExitCalled);
    ASSERT_EQ(events.size(), 1u);
    const std::string first = u8"box[]:找不到\"libPublishAPI.so\"动态链接库\n无法加载该库：";
    EXPECT_EQ(events[0].rfind(first, 0), 0u) << events[0];
    EXPECT_NE(events[0].find(cause), std::string::npos) << events[0];
    EXPECT_EQ(std::count(events[0].begin(), events[0].end(), '\n'), 1);
  }
}

TEST(CardIssuerLibTest, BindingLeftUnboundWhenExitReturnsIsHarmless) {
  Events events;
  test::RecordingBoxes boxes(events);
  int exits = 0;
  CCardIssuerLib lib(FAKE_ISSUER_NO_GET_NUMBER, boxes, [&](int) { ++exits; });
  EXPECT_EQ(exits, 1);
  EXPECT_FALSE(lib.Bound());
  CardParamBlock block;
  EXPECT_EQ(lib.WriteCardData(block.data()), 1);  // "card issuer not connected"
  lib.ControlBuzzer(1, 1);
}

// The about box names the file the system really loaded, however the name
// was given.
TEST(CardIssuerLibTest, LibraryPathIsTheLoadedFileAbsolute) {
  Events events;
  test::RecordingBoxes boxes(events);
  const fs::path full = fs::canonical(FAKE_ISSUER_FULL);
  {
    CCardIssuerLib lib(full.string(), boxes, test::ThrowingExit);
    EXPECT_EQ(lib.LibraryPath(), full.string());
  }
  {
    const fs::path previous = fs::current_path();
    fs::current_path(full.parent_path().parent_path());
    CCardIssuerLib lib("./" + full.parent_path().filename().string() + "/../" +
                           full.parent_path().filename().string() + "/" + full.filename().string(),
                       boxes, test::ThrowingExit);
    fs::current_path(previous);
    EXPECT_EQ(lib.LibraryPath(), full.string());
  }
  int exits = 0;
  CCardIssuerLib missing((full.parent_path() / "no-such-library.so").string(), boxes, [&](int) { ++exits; });
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(missing.LibraryPath(), "");
}

TEST(CardIssuerLibTest, ReleasesTheLibraryWhenDestroyed) {
  Events events;
  test::RecordingBoxes boxes(events);
  auto loaded = [] {
    void* h = dlopen(FAKE_ISSUER_FULL, RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
  };
  ASSERT_FALSE(loaded());
  {
    CCardIssuerLib lib(FAKE_ISSUER_FULL, boxes, test::ThrowingExit);
    EXPECT_TRUE(loaded());
  }
  EXPECT_FALSE(loaded());
}

// The production binding, in a process of its own: bare library name found
// beside the executable, failure message and status 0 before main runs.
TEST(CardIssuerStartupTest, BindingDecidesBeforeMainWhetherTheProgramRuns) {
  struct Case {
    const char* name;
    const char* library;  // copied beside the program as libPublishAPI.so; null: none
    const char* message;  // expected on stderr; null: nothing
  };
  const Case cases[] = {
      {"library with all six entry points", FAKE_ISSUER_FULL, nullptr},
      {"library without Card_GetNumber", FAKE_ISSUER_NO_GET_NUMBER, u8"调用动态链接库函数失败\n库中缺少函数：Card_GetNumber"},
      {"no library", nullptr, u8"找不到\"libPublishAPI.so\"动态链接库"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string program = dir / "startup_probe";
    fs::copy_file(STARTUP_PROBE, program);
    if (c.library) fs::copy_file(c.library, dir / "libPublishAPI.so");

    // Another directory on the search path must not be what finds it.
    const test::ProcessResult r = test::RunProcess(program, {}, dir.path(), {{"LD_LIBRARY_PATH", std::nullopt}});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    if (c.message) {
      EXPECT_EQ(r.err, std::string(c.message) + "\n");
      EXPECT_EQ(r.out, "");  // main never ran
    } else {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, "MAIN\n");
    }
  }
}

}  // namespace
}  // namespace veltrane
