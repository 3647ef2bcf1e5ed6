// Shared pieces of the in-process GUI tests: fakes for what the dialog uses
// from outside, a scratch working directory, and waiting while wx runs.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "card/card_issuer_calls.h"
#include "card/card_param_block.h"
#include "card/clipboard.h"
#include "common/message_box.h"
#include "serial/port_list.h"
#include "tests/support/fake_clipboard.h"
#include "tests/support/recording_boxes.h"
#include "tests/support/current_dir.h"
#include "ui/veltrane_dlg.h"

namespace veltrane::test {

// A card issuer that answers with `code` and, for a read, with `result`.
class FakeCardIssuer : public CardIssuerCalls {
 public:
  int8_t WriteCardData(uint8_t* block) override {
    CardParamBlock sent;
    std::copy(block, block + CardParamBlock::kSize, sent.bytes.begin());
    commands.push_back(sent);
    if (code == 0 && block[0] == CARD_CMD_READ)
      std::copy(result.bytes.begin() + 122, result.bytes.end(), block + 122);
    return code;
  }
  void ControlBuzzer(int32_t outcome, int32_t times) override { buzzes.push_back({outcome, times}); }

  int8_t code = 0;
  CardParamBlock result;
  std::vector<CardParamBlock> commands;
  std::vector<std::pair<int32_t, int32_t>> buzzes;
};

// A fresh temporary directory as the working directory, for config.ini;
// removed again with everything in it.
class ScratchDir {
 public:
  const std::string& path() const { return dir_.path(); }
  std::string ConfigPath() const { return dir_ / "config.ini"; }
  void WriteConfig(const std::string& text) const;
  std::string ReadConfig() const;  // "" when missing
  bool ConfigExists() const;

 private:
  TempWorkDir dir_;
};

// [section] key of the scratch config.ini, or `fallback`.
int ConfigInt(const ScratchDir& dir, const char* section, const char* key, int fallback = -9999);

// Lets wx handle events until `done` holds or `timeout` passes; true when it
// held.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Lets wx handle what is pending right now.
void Pump();

// Fakes and services for one dialog.
struct DialogRig {
  RecordingBoxes boxes;
  FakeClipboard clipboard;
  FakeCardIssuer issuer;
  std::vector<PortItem> ports;
  std::function<std::string(int)> resolve = [](int) { return std::string(); };
  // The port's platform half; empty: the system's.
  std::function<std::unique_ptr<PortDevice>()> portDevice;
  int aboutShown = 0;

  DialogServices Services();
  // The dialog, initialised as the modal run would (not shown).
  std::unique_ptr<CVeltraneDlg> MakeDialog();
};

PortItem MakePortItem(int number, const std::string& device, const std::string& description = "");

}  // namespace veltrane::test
