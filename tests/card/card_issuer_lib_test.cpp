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
  CCardIssuerLib lib(FAKE_ISSUER_FULL);
  ASSERT_TRUE(lib.Bound());
  EXPECT_FALSE(lib.Failure());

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
  CCardIssuerLib lib(FAKE_ISSUER_FULL);
  FakeControls fake(FAKE_ISSUER_FULL);
  fake.Script({0x100});
  CardIssuerLibCalls calls(lib);
  ReadCardNumber(1, calls, log, boxes);
  EXPECT_EQ(events, (Events{u8"log:卡号:12345678\r\n韦根26：0005222136\r\n增强灵敏度:开\r\n灵敏度：中\r\n版本:3\r\n"}));
  EXPECT_EQ(fake.Buzzer(), (std::vector<std::pair<int32_t, int32_t>>{{1, 1}}));
  LastWiegandNumber.clear();
}

// A failed binding says why as a value and leaves the object harmless: no
// library held, WriteCardData answers "card issuer not connected".
TEST(CardIssuerLibTest, FailedBindingIsAValueAndLeavesNothingBound) {
  test::TempDir dir;
  const std::string missing = dir / "libPublishAPI.so";
  std::ofstream(dir / "text.so") << std::string(200, '#') << "\nnot a library\n";
  fs::create_directory(dir / "sub");
  fs::copy_file(FAKE_ISSUER_UNRESOLVED, dir / "sub/libPublishAPI.so");
  using Kind = CardBindingFailure::Kind;
  struct Case {
    std::string file;
    std::string shown;  // the name the tool gives; empty: the file's own
    Kind kind;
    std::string library;
    std::string cause;  // a fragment of the loader's words
    std::vector<std::string> missing;
  };
  const Case cases[] = {
      {missing, "", Kind::kLibraryNotFound, missing, "", {}},
      {FAKE_ISSUER_NO_GET_NUMBER, "", Kind::kEntryPointsMissing, FAKE_ISSUER_NO_GET_NUMBER, "", {"Card_GetNumber"}},
      // Named as the tool names it when it found the file itself.
      {dir / "text.so", "libPublishAPI.so", Kind::kLibraryNotLoadable, "libPublishAPI.so",
       u8"不是有效的动态链接库文件（", {}},
      {dir / "sub/libPublishAPI.so", "libPublishAPI.so", Kind::kLibraryNotLoadable, "libPublishAPI.so",
       "FakeIssuer_DefinedNowhere", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    CCardIssuerLib lib(c.file, c.shown);
    EXPECT_FALSE(lib.Bound());
    ASSERT_TRUE(lib.Failure());
    const CardBindingFailure& failure = *lib.Failure();
    EXPECT_EQ(failure.kind, c.kind);
    EXPECT_EQ(failure.library, c.library);
    EXPECT_EQ(failure.missingEntryPoints, c.missing);
    EXPECT_EQ(failure.folder, "");  // Linux searches several folders
    if (c.cause.empty())
      EXPECT_EQ(failure.cause, "");
    else
      EXPECT_NE(failure.cause.find(c.cause), std::string::npos) << failure.cause;
    EXPECT_EQ(lib.LibraryPath(), "");
    CardParamBlock block;
    EXPECT_EQ(lib.WriteCardData(block.data()), 1);
    lib.ControlBuzzer(1, 1);
  }
}

// The window's one box: no caption, the error icon, the fixed texts.
TEST(CardIssuerLibTest, WindowWordsEachKindOfFailure) {
  using Kind = CardBindingFailure::Kind;
  const std::pair<CardBindingFailure, std::string> cases[] = {
      {{Kind::kLibraryNotFound, "libPublishAPI.so", "", "", {}}, u8"找不到\"libPublishAPI.so\"动态链接库"},
      {{Kind::kLibraryNotFound, "PublishAPI.dll", "", "C:\\veltrane\\", {}},
       u8"找不到\"PublishAPI.dll\"动态链接库\n查找的文件夹：C:\\veltrane\\"},
      {{Kind::kLibraryNotLoadable, "libPublishAPI.so", u8"不是有效的动态链接库文件（x: invalid ELF header）", "", {}},
       u8"找不到\"libPublishAPI.so\"动态链接库\n无法加载该库：不是有效的动态链接库文件（x: invalid ELF header）"},
      {{Kind::kLibraryNotLoadable, "PublishAPI.dll", u8"它依赖的其他 DLL 缺失（错误 126）", "C:\\v\\", {}},
       u8"找不到\"PublishAPI.dll\"动态链接库\n无法加载该库：它依赖的其他 DLL 缺失（错误 126）\n查找的文件夹：C:\\v\\"},
      {{Kind::kEntryPointsMissing, "libPublishAPI.so", "", "", {"Card_GetNumber"}},
       u8"调用动态链接库函数失败\n库中缺少函数：Card_GetNumber"},
      {{Kind::kEntryPointsMissing, "libPublishAPI.so", "", "", {"Check_Device", "Reader_Write", "ControlBuzzer"}},
       u8"调用动态链接库函数失败\n库中缺少函数：Check_Device、Reader_Write、ControlBuzzer"},
  };
  for (const auto& [failure, text] : cases) {
    SCOPED_TRACE(text);
    test::RecordingBoxes boxes;
    ShowCardBindingFailure(failure, boxes);
    const auto shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, text);
    EXPECT_EQ(shown[0].caption, "");
    EXPECT_EQ(shown[0].icon, BoxIcon::kError);
  }
}

// The about box names the file the system really loaded, however the name
// was given.
TEST(CardIssuerLibTest, LibraryPathIsTheLoadedFileAbsolute) {
  const fs::path full = fs::canonical(FAKE_ISSUER_FULL);
  {
    CCardIssuerLib lib(full.string());
    EXPECT_EQ(lib.LibraryPath(), full.string());
  }
  {
    const fs::path previous = fs::current_path();
    fs::current_path(full.parent_path().parent_path());
    CCardIssuerLib lib("./" + full.parent_path().filename().string() + "/../" +
                       full.parent_path().filename().string() + "/" + full.filename().string());
    fs::current_path(previous);
    EXPECT_EQ(lib.LibraryPath(), full.string());
  }
}

TEST(CardIssuerLibTest, ReleasesTheLibraryWhenDestroyed) {
  auto loaded = [] {
    void* h = dlopen(FAKE_ISSUER_FULL, RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
  };
  ASSERT_FALSE(loaded());
  {
    CCardIssuerLib lib(FAKE_ISSUER_FULL);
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
