// Stand-ins for what the card operations touch, all writing into one event
// list (with the recording boxes of tests/support) so a test sees the order
// of log text, buzzer and message boxes.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "card/card_operations.h"
#include "tests/support/fake_clipboard.h"
#include "tests/support/recording_boxes.h"

namespace veltrane::test {

class RecordingLogBox : public LogSink {
 public:
  explicit RecordingLogBox(Events& events) : events_(events) {}
  void SetText(const std::string& text) override { events_.push_back("log:" + text); }

 private:
  Events& events_;
};

// An issuer with one card; answers the queued codes, then 0.
class ScriptedIssuer : public CardIssuerCalls {
 public:
  explicit ScriptedIssuer(Events& events) : events_(events) {}

  int8_t WriteCardData(uint8_t* block) override {
    CardParamBlock sent;
    std::copy(block, block + CardParamBlock::kSize, sent.bytes.begin());
    blocks.push_back(sent);
    events_.push_back("write");
    int8_t code = 0;
    if (!codes.empty()) {
      code = codes.front();
      codes.pop_front();
    }
    if (code == 0 && block[CardParamBlock::kCommand] == CARD_CMD_READ) {
      std::copy(number.begin(), number.end(), block + CardParamBlock::kCardNumber);
      block[CardParamBlock::kVersion] = version;
      block[CardParamBlock::kCardSensitivity] = sensitivity;
    }
    return code;
  }
  void ControlBuzzer(int32_t outcome, int32_t times) override {
    events_.push_back("buzzer:" + std::to_string(outcome) + "," + std::to_string(times));
  }

  std::deque<int8_t> codes;
  std::array<uint8_t, 4> number{0x12, 0x34, 0x56, 0x78};
  uint8_t version = 3;
  uint8_t sensitivity = 0x05;
  std::vector<CardParamBlock> blocks;

 private:
  Events& events_;
};

}  // namespace veltrane::test
