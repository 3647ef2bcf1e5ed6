// Reads a shortcut (.lnk) the way Explorer does, through the shell's own
// IShellLink, and prints its target, arguments and working directory, one
// per line, as UTF-8. Used by the setup program's test under Wine.
//   link_probe.exe <file.lnk>
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <string>

#include "common/wide_text_win32.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: link_probe FILE.lnk\n");
    return 2;
  }
  if (FAILED(CoInitialize(nullptr))) return 1;
  int status = 1;
  IShellLinkW* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      if (SUCCEEDED(file->Load(argv[1], STGM_READ))) {
        wchar_t target[MAX_PATH * 2] = L"", args[4096] = L"", dir[MAX_PATH * 2] = L"";
        link->GetPath(target, static_cast<int>(std::size(target)), nullptr, SLGP_RAWPATH);
        link->GetArguments(args, static_cast<int>(std::size(args)));
        link->GetWorkingDirectory(dir, static_cast<int>(std::size(dir)));
        for (const wchar_t* line : {target, args, dir})
          std::printf("%s\n", veltrane::NarrowFromWide(line).c_str());
        status = 0;
      }
      file->Release();
    }
    link->Release();
  }
  CoUninitialize();
  return status;
}
