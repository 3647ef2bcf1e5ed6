#include "app/startup_boxes.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include <wx/app.h>
#include <wx/init.h>

#include "ui/wx_message_boxes.h"

namespace veltrane {

namespace {

std::string ProgramPath() {
#if defined(__GLIBC__)
  return program_invocation_name;
#elif defined(_WIN32)
  return __argv && __argv[0] ? __argv[0] : "veltrane";
#else
  return "veltrane";
#endif
}

void ToStderr(const std::string& text, const std::string& caption) {
  if (caption.empty())
    std::fprintf(stderr, "%s\n", text.c_str());
  else
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

}  // namespace

void StartupMessageBoxes::Show(const std::string& text, const std::string& caption, BoxIcon icon) {
  // Standard error gets the text too: whoever started the tool from a
  // terminal or a script sees why it ended.
  ToStderr(text, caption);
  if (wxTheApp) {
    WxMessageBoxes().Show(text, caption, icon);
    return;
  }
  // A plain application object, only for the box; the toolkit takes
  // ownership of it and deletes it in wxEntryCleanup (or on a failed start).
  wxApp::SetInstance(std::make_unique<wxApp>().release());
  std::string program = ProgramPath();
  char* argv[] = {program.data(), nullptr};
  int argc = 1;
  if (!wxEntryStart(argc, argv)) return;
  WxMessageBoxes().Show(text, caption, icon);
  wxEntryCleanup();
}

}  // namespace veltrane
