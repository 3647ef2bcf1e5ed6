// veltrane-cli.exe as a Windows user meets it: Chinese paths in its
// arguments, Chinese text in a console, and the console left as it was.
// Started with a UTF-16 command line of our making (CreateProcessW), so the
// result does not depend on the code page the test runs under; the console
// is one of our own (AllocConsole), read back cell by cell.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/wide_text_win32.h"

namespace {

namespace fs = std::filesystem;

fs::path BinDir() {
  wchar_t path[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
  return fs::path(std::wstring(path, n)).parent_path();
}

// Runs veltrane-cli.exe with `args`, its output into `outFile` (or into the
// console when empty); returns the exit status, or -1.
int RunCli(const std::wstring& args, const fs::path& outFile = {}, HANDLE console = nullptr) {
  std::wstring commandLine = L"\"" + (BinDir() / L"veltrane-cli.exe").wstring() + L"\" " + args;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  HANDLE out = nullptr;
  if (console) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = console;
    startup.hStdError = console;
  } else if (!outFile.empty()) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    out = CreateFileW(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = out;
  }
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr,
                                      out != nullptr || console != nullptr, 0,
                                      nullptr, BinDir().c_str(), &startup, &process);
  if (out) CloseHandle(out);
  if (!started) return -1;
  WaitForSingleObject(process.hProcess, 60000);
  DWORD status = static_cast<DWORD>(-1);
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CliWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / (L"veltrane-\u914D\u7F6E-" + std::to_wstring(GetCurrentProcessId()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;  // "veltrane-配置-<pid>"
};

// --card-library and --from with a Chinese folder in their path: the files
// are found (status 0 with the card read; 4, the port, after the settings
// file was read), not refused as missing (6 and 2).
TEST_F(CliWin32, ChinesePathsInArgumentsAreFound) {
  fs::copy_file(BinDir() / L"PublishAPI.dll", dir_ / L"PublishAPI.dll");
  const fs::path out = dir_ / L"out.txt";
  EXPECT_EQ(RunCli(L"card read --card-library \"" + (dir_ / L"PublishAPI.dll").wstring() + L"\"", out), 0)
      << FileText(out);
  EXPECT_NE(FileText(out).find("12345678"), std::string::npos) << FileText(out);

  std::ofstream(dir_ / L"x.ini") << "[RADIO]\r\nPassword=4321\r\n";
  const int status = RunCli(L"write --port COM199 --from \"" + (dir_ / L"x.ini").wstring() + L"\"", out);
  EXPECT_EQ(status, 4) << FileText(out);
  EXPECT_EQ(FileText(out).find("x.ini"), std::string::npos) << "the file was not read: " << FileText(out);
}

// Output to a file is the UTF-8 bytes; to a console, the characters
// themselves; the console's code page is the same afterwards.
TEST_F(CliWin32, ChineseTextReachesAConsoleAndTheCodePageStays) {
  const fs::path out = dir_ / L"usage.txt";
  ASSERT_EQ(RunCli(L"--help", out), 0);
  const std::string usage = FileText(out);
  ASSERT_NE(usage.find(u8"用法"), std::string::npos) << usage;

  // A console of our own (the test may run without one), and a fresh
  // screen buffer in it as the program's standard output and error.
  FreeConsole();
  ASSERT_TRUE(AllocConsole()) << GetLastError();
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                                  CONSOLE_TEXTMODE_BUFFER, nullptr);
  ASSERT_NE(screen, INVALID_HANDLE_VALUE) << GetLastError();
  const UINT codePage = GetConsoleOutputCP();
  ASSERT_EQ(RunCli(L"--help", {}, screen), 0);
  EXPECT_EQ(GetConsoleOutputCP(), codePage);

  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &info)) << GetLastError();
  std::wstring cells(static_cast<std::size_t>(info.dwSize.X) * (info.dwCursorPosition.Y + 1), L' ');
  DWORD read = 0;
  ReadConsoleOutputCharacterW(screen, &cells[0], static_cast<DWORD>(cells.size()), COORD{0, 0}, &read);
  cells.resize(read);
  // The usage's last words, as the console holds them: its first lines may
  // have scrolled out of the buffer (a wide character may take two cells, so
  // spaces between are not compared).
  std::wstring seen;
  for (wchar_t c : cells)
    if (c != L' ') seen += c;
  EXPECT_NE(seen.find(L"\u6807\u51C6\u8F93\u51FA\u4E0A\u603B\u662F"), std::wstring::npos)  // 标准输出上总是
      << veltrane::NarrowFromWide(seen.substr(0, 200));
  CloseHandle(screen);
  FreeConsole();
}

// Ctrl-C in the console, raised as a console event (the test's own
// console; Wine delivers Ctrl-C to every process on it): a card batch that
// waits for its card to be lifted ends with status 8 and reports the card
// it wrote, rather than dying with the system's Ctrl-C status.
TEST_F(CliWin32, CtrlCEndsACardBatchThatReportsWhatItWrote) {
  FreeConsole();
  ASSERT_TRUE(AllocConsole()) << GetLastError();
  // The stand-in library keeps its card in a state file of this test's own.
  SetEnvironmentVariableW(L"VELTRANE_CARD_SIM_STATE", (dir_ / L"card.state").c_str());
  const fs::path outFile = dir_ / L"out.txt", errFile = dir_ / L"err.txt";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const auto create = [&](const fs::path& path) {
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  const HANDLE out = create(outFile), err = create(errFile);
  std::wstring commandLine = L"\"" + (BinDir() / L"veltrane-cli.exe").wstring() +
                             L"\" card init --password 4321 --count 2 --card-library \"" +
                             (BinDir() / L"PublishAPI.dll").wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                                      dir_.c_str(), &startup, &process);
  CloseHandle(out);
  CloseHandle(err);
  SetEnvironmentVariableW(L"VELTRANE_CARD_SIM_STATE", nullptr);
  ASSERT_TRUE(started) << GetLastError();
  // The test itself lets Ctrl-C pass (set after the start: the tool would
  // inherit it).
  SetConsoleCtrlHandler(nullptr, TRUE);

  // The first card written; the batch now waits for it to be lifted.
  for (int i = 0; i < 600 && FileText(outFile).find(u8"卡片设置成功") == std::string::npos; ++i) {
    if (WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0) break;
  }
  ASSERT_NE(FileText(outFile).find(u8"卡片设置成功"), std::string::npos) << FileText(errFile);
  EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  TerminateProcess(process.hProcess, 1);  // (when it did not end)
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  SetConsoleCtrlHandler(nullptr, FALSE);
  FreeConsole();

  EXPECT_EQ(status, 8u) << FileText(errFile);
  std::string said = FileText(outFile);
  said.erase(std::remove(said.begin(), said.end(), '\r'), said.end());
  EXPECT_EQ(said, u8"卡片 12345678：卡片设置成功\n共 1/2 张卡片设置成功\n");
  EXPECT_NE(FileText(errFile).find(u8"已中断"), std::string::npos) << FileText(errFile);
}

}  // namespace
