// Saving config.ini on Windows while another program has it open for a
// moment (a virus scanner, an editor reading it) without delete sharing:
// the system refuses to replace an open file, and the save tries again
// instead of failing.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "config/config_file.h"
#include "tests/support/current_dir.h"
#include "tests/support/file_text.h"

namespace veltrane {
namespace {

using test::ReadFileText;
using test::TempWorkDir;
using test::WriteFileText;

TEST(ConfigSaveWin32, AFileHeldOpenForAMomentIsReplacedOnceItIsLetGo) {
  TempWorkDir dir;
  WriteFileText(dir / "config.ini", "[CONFIG]\r\nComm=4\r\n");
  std::string path;
  DeviceSettings s;
  ASSERT_EQ(LoadConfig(path, s), 4);

  // Opened (read and write sharing, no delete sharing) before the save
  // starts, closed about 100 ms later from another thread.
  const HANDLE held = CreateFileW(L"config.ini",  // the working directory is `dir`
                                  GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
  std::thread holder([held] {
    Sleep(100);
    CloseHandle(held);
  });
  const FileStatus saved = SavePortNumber(9, path);
  holder.join();
  EXPECT_TRUE(saved.ok()) << static_cast<int>(saved.error) << " " << saved.code;
  EXPECT_EQ(ReadFileText(dir / "config.ini"), "[CONFIG]\r\nComm=9\r\n");
}

}  // namespace
}  // namespace veltrane
