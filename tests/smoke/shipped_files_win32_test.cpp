// The files a Windows user gets, as Explorer sees them: the program's first
// icon (what Explorer, shortcuts and the desktop show) is the application
// icon, and every shipped executable and DLL carries its version block.
// Run from the build's bin/, where the files lie.
#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Returns a path next to the running test executable. With the test at C:\b\bin\t.exe and name
// "x.dll", it keeps "C:\b\bin\" and appends the name. With no separator, find_last_of gives npos,
// which wraps to 0, leaving only the name.
std::wstring BinFile(const wchar_t* name) {
  wchar_t path[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
  std::wstring dir(path, n);
  return dir.substr(0, dir.find_last_of(L"\\/") + 1) + name;
}

// The pixels of an icon's colour bitmap.
std::vector<unsigned char> IconPixels(HICON icon) {
  // GetIconInfo returns copies of the icon's bitmaps that the caller owns, hence the two
  // DeleteObject calls. On failure the result is empty.
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return {};
  BITMAP bm{};
  GetObjectW(info.hbmColor, sizeof bm, &bm);
  // Row stride times rows: a 32-pixel-wide 32-bit bitmap has 128 bytes per row, times 32 rows, is
  // 4096 bytes.
  std::vector<unsigned char> bits(static_cast<std::size_t>(bm.bmWidthBytes) * bm.bmHeight);
  GetBitmapBits(info.hbmColor, static_cast<LONG>(bits.size()), bits.data());
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return bits;
}

// Callback for EnumResourceNamesW that stores the name it is given through the pointer passed as
// its last argument.
BOOL CALLBACK FirstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR first) {
  *reinterpret_cast<LPWSTR*>(first) = name;
  return FALSE;  // the first one is enough
}

TEST(ShippedFilesWin32, ApplicationIconComesFirst) {
  const std::wstring exe = BinFile(L"veltrane.exe");
  // Index -1 with no output arrays counts the icons in the file instead of extracting any.
  EXPECT_EQ(ExtractIconExW(exe.c_str(), -1, nullptr, nullptr, 0), 2u)
      << "the application icon and the window icon, no stock icons";

  HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  LPWSTR first = nullptr;
  // The callback stops the enumeration at the first group, so the call's own result is not checked
  // and only the stored name is tested.
  EnumResourceNamesW(module, MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, FirstName, reinterpret_cast<LONG_PTR>(&first));
  EXPECT_TRUE(first != nullptr && IS_INTRESOURCE(first) && reinterpret_cast<ULONG_PTR>(first) == 128)
      << "the first icon group is resource 128";

  HICON extracted = nullptr;
  ASSERT_EQ(ExtractIconExW(exe.c_str(), 0, &extracted, nullptr, 1), 1u);
  // Both reference icons load at the system large-icon size, the size ExtractIconExW's large icons
  // come at, so raw pixel bytes can be compared directly.
  const int size = GetSystemMetrics(SM_CXICON);
  HICON app = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(128), IMAGE_ICON, size, size, 0));
  HICON window = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(145), IMAGE_ICON, size, size, 0));
  ASSERT_NE(app, nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(IconPixels(extracted), IconPixels(app)) << "icon index 0 is the application icon";
  EXPECT_NE(IconPixels(extracted), IconPixels(window));
  DestroyIcon(extracted);
  DestroyIcon(app);
  DestroyIcon(window);
  FreeLibrary(module);
}

// Looks the name up in the block's string table under one fixed language key. It returns an empty
// string when the value is missing, so the comparison fails instead of crashing.
std::wstring VersionString(const std::vector<unsigned char>& block, const wchar_t* name) {
  const std::wstring key = std::wstring(L"\\StringFileInfo\\080404b0\\") + name;
  wchar_t* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) || !value)
    return {};
  return std::wstring(value, length > 0 ? length - 1 : 0);
}

TEST(ShippedFilesWin32, EveryFileHasItsVersionBlock) {
  const struct {
    const wchar_t* file;
    const wchar_t* originalName;
    DWORD type;
  } cases[] = {
      {L"veltrane.exe", L"Veltrane.exe", VFT_APP},
      {L"veltrane-cli.exe", L"veltrane-cli.exe", VFT_APP},
      {L"veltrane-card-sim.exe", L"veltrane-card-sim.exe", VFT_APP},
      {L"PublishAPI.dll", L"PublishAPI.dll", VFT_DLL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<const void*>(c.file));
    const std::wstring path = BinFile(c.file);
    DWORD ignored = 0;
    // Zero means the file has no version resource or could not be read.
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version block";
    std::vector<unsigned char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwFileType, c.type);
    EXPECT_TRUE(VersionString(block, L"FileVersion") == L"1.0.0.1");
    EXPECT_TRUE(VersionString(block, L"OriginalFilename") == c.originalName);
    EXPECT_TRUE(VersionString(block, L"ProductName") == L"Veltrane");
    EXPECT_TRUE(VersionString(block, L"CompanyName") == L"Veltrane");
    EXPECT_TRUE(VersionString(block, L"LegalCopyright") == L"\u00A9 The Veltrane developers (MIT License)");
  }
}

// The command-line tool shows the application's icon in Explorer too.
TEST(ShippedFilesWin32, CommandLineToolHasTheApplicationIcon) {
  const std::wstring cli = BinFile(L"veltrane-cli.exe"), exe = BinFile(L"veltrane.exe");
  HICON fromCli = nullptr, fromExe = nullptr;
  // Index 0 with one large-icon slot extracts the icon Explorer shows for each file.
  ASSERT_EQ(ExtractIconExW(cli.c_str(), 0, &fromCli, nullptr, 1), 1u);
  ASSERT_EQ(ExtractIconExW(exe.c_str(), 0, &fromExe, nullptr, 1), 1u);
  EXPECT_FALSE(IconPixels(fromCli).empty());
  EXPECT_EQ(IconPixels(fromCli), IconPixels(fromExe));
  DestroyIcon(fromCli);
  DestroyIcon(fromExe);
}

}  // namespace
