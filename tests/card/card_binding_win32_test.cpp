// The binding against real Windows DLLs: the undecorated __stdcall export of
// ControlBuzzer, the result byte of WriteCardData, DLLs lacking one name or
// all of them, and where a bare file name is looked for.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "card/card_issuer_calls.h"
#include "card/card_issuer_lib.h"
#include "card/card_param_block.h"
#include "card_fakes.h"

namespace veltrane {
namespace {

namespace fs = std::filesystem;

fs::path ExecutableDirectory() {
  wchar_t path[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
  return fs::path(std::wstring(path, n)).parent_path();
}

std::string FakeDll(const char* name) {
  return (ExecutableDirectory() / "card-fakes" / name).u8string();
}

template <typename Fn>
Fn Entry(const DynamicLibrary& lib, const char* name) {
  return reinterpret_cast<Fn>(lib.Find(name));
}

TEST(CardBindingWin32, BindsTheFullDllAndCallsBothConventions) {
  const std::string path = FakeDll("fake_issuer_full.dll");
  CCardIssuerLib lib(path);
  ASSERT_TRUE(lib.Bound());
  EXPECT_FALSE(lib.Failure());

  DynamicLibrary controls(path);  // the same module: one state
  ASSERT_TRUE(controls.Loaded());
  const int32_t script[] = {0x100, 0x1FF, 7};
  Entry<void (*)(const int32_t*, int32_t)>(controls, "FakeIssuer_Script")(script, 3);

  CardIssuerLibCalls calls(lib);
  CardParamBlock block;
  block[0] = CARD_CMD_READ;
  // Only the low 8 bits count: 0x100 is success, 0x1FF is -1.
  EXPECT_EQ(calls.WriteCardData(block.data()), 0);
  EXPECT_EQ(calls.WriteCardData(block.data()), -1);
  EXPECT_EQ(calls.WriteCardData(block.data()), 7);

  // The callee pops ControlBuzzer's arguments; a caller that also did would
  // leave the stack off by eight bytes, and these calls in a row would not
  // come back intact.
  for (int i = 0; i < 3; ++i) calls.ControlBuzzer(i + 1, 1);
  int32_t pairs[8] = {};
  const int32_t n = Entry<int32_t (*)(int32_t*, int32_t)>(controls, "FakeIssuer_Buzzer")(pairs, 4);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(pairs[0], 1);
  EXPECT_EQ(pairs[2], 2);
  EXPECT_EQ(pairs[4], 3);
  EXPECT_EQ(pairs[5], 1);
}

// The failure's value, as the window words it (the Windows binding words
// the loader's error code itself and names the one folder it searched).
TEST(CardBindingWin32, RefusesWhatIsNotTheIssuersDll) {
  struct Case {
    const char* file;
    CardBindingFailure::Kind kind;
    std::string message;
  };
  using Kind = CardBindingFailure::Kind;
  // A text file where a DLL should be: what a 64-bit DLL gets too.
  {
    std::FILE* f = _wfopen((ExecutableDirectory() / "card-fakes" / "not_a_dll.dll").c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    std::fputs("MZ? no, just text\n", f);
    std::fclose(f);
  }
  const std::string folder = (ExecutableDirectory() / "card-fakes").u8string() + "\\";
  const Case cases[] = {
      {"fake_issuer_no_getnumber.dll", Kind::kEntryPointsMissing, u8"调用动态链接库函数失败\n库中缺少函数：Card_GetNumber"},
      {"empty_issuer.dll", Kind::kEntryPointsMissing,
       u8"调用动态链接库函数失败\n库中缺少函数：Check_Device、Reader_Write、WriteCardData、ReadCardData、"
       u8"Card_GetNumber、ControlBuzzer"},
      {"no_such_library.dll", Kind::kLibraryNotFound,
       u8"找不到\"" + FakeDll("no_such_library.dll") + u8"\"动态链接库\n查找的文件夹：" + folder},
      {"not_a_dll.dll", Kind::kLibraryNotLoadable, u8"找不到\"" + FakeDll("not_a_dll.dll") +
                            u8"\"动态链接库\n无法加载该库：不是有效的 32 位 Windows 动态链接库（错误 193）"
                            u8"\n查找的文件夹：" + folder},
      // Its own import, missing_dependency.dll, lies in a folder no search
      // reaches.
      {"needs_missing_dependency.dll", Kind::kLibraryNotLoadable,
       u8"找不到\"" + FakeDll("needs_missing_dependency.dll") +
           u8"\"动态链接库\n无法加载该库：它依赖的其他 DLL 缺失（错误 126）\n查找的文件夹：" + folder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    CCardIssuerLib lib(FakeDll(c.file));
    EXPECT_FALSE(lib.Bound());
    ASSERT_TRUE(lib.Failure());
    EXPECT_EQ(lib.Failure()->kind, c.kind);
    EXPECT_EQ(CardBindingFailureText(*lib.Failure()), c.message);
  }
}

// A path relative to the working directory (what the command-line tool makes
// of --card-library NAME) names the folder in full: ".\\" would tell the
// installer nothing.
TEST(CardBindingWin32, ARelativePathNamesItsFolderInFull) {
  const fs::path folder = ExecutableDirectory() / "card-fakes";
  const fs::path old = fs::current_path();
  fs::current_path(folder);
  std::optional<CardBindingFailure> failure;
  {
    CCardIssuerLib lib(".\\no_such_library.dll");
    failure = lib.Failure();
  }
  fs::current_path(old);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, CardBindingFailure::Kind::kLibraryNotFound);
  EXPECT_EQ(failure->folder, folder.u8string() + "\\");
}

// A bare name is looked for beside the executable (where the stand-in lies),
// never in the current directory, even when the current directory offers a
// DLL of that name.
TEST(CardBindingWin32, BareNameLoadsFromTheExecutablesDirectory) {
  const fs::path dir = fs::temp_directory_path() / ("veltrane-card-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(dir);
  fs::copy_file(FakeDll("fake_issuer_no_getnumber.dll"), dir / kCardIssuerLibraryName,
                fs::copy_options::overwrite_existing);
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  {
    CCardIssuerLib lib(kCardIssuerLibraryName);
    EXPECT_TRUE(lib.Bound());
    EXPECT_FALSE(lib.Failure());
  }
  fs::current_path(old);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace veltrane
