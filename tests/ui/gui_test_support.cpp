/*
 * Implements the GUI test helpers. Scratch config.ini access always goes through the scratch
 * directory's ConfigPath. PumpUntil polls a condition while letting wx dispatch events. DialogRig
 * turns its fakes into the DialogServices a CVeltraneDlg is built from. The rig must outlive any
 * dialog made from it, because the service lambdas capture `this` and the services hold pointers
 * to its members.
 */
#include "tests/ui/gui_test_support.h"

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <wx/app.h>

#include "config/profile_file.h"
#include "tests/support/file_text.h"

namespace veltrane::test {

void ScratchDir::WriteConfig(const std::string& text) const { WriteFileText(ConfigPath(), text); }

std::string ScratchDir::ReadConfig() const { return ReadFileText(ConfigPath()); }

bool ScratchDir::ConfigExists() const { return std::filesystem::exists(ConfigPath()); }

int ConfigInt(const ScratchDir& dir, const char* section, const char* key, int fallback) {
  // Reads through the same profile reader the application uses, pointed at the scratch file
  // instead of the working directory's.
  return GetProfileInt(section, key, fallback, dir.ConfigPath());
}

// With true, wx returns without yielding when a yield is already running, so a nested Pump does
// not recurse.
void Pump() { wxTheApp->Yield(true); }

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the deadline, so one that already holds returns true even with
  // a zero timeout.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Pump();
    // The short sleep keeps the loop from spinning while nothing is pending.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

DialogServices DialogRig::Services() {
  DialogServices s;
  // Reads `ports` when called, not when Services() runs, so a test may change the list after
  // building the dialog.
  s.listPorts = [this] { return ports; };
  s.resolveDevice = [this](int n) { return resolve(n); };
  // Unlike listPorts, this copies the function as it stands now; later assignments to portDevice
  // are not seen.
  s.portDevice = portDevice;
  s.cardIssuer = &issuer;
  s.clipboard = &clipboard;
  s.boxes = &boxes;
  s.showAbout = [this](wxWindow*) { ++aboutShown; };
  return s;
}

std::unique_ptr<CVeltraneDlg> DialogRig::MakeDialog() {
  auto dialog = std::make_unique<CVeltraneDlg>(Services());
  dialog->InitDialog();
  return dialog;
}

PortItem MakePortItem(int number, const std::string& device, const std::string& description) {
  PortItem item;
  item.number = number;
  item.name = "COM" + std::to_string(number);
  item.device = device;
  item.description = description;
  return item;
}

}  // namespace veltrane::test
