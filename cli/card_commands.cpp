#include "cli/card_commands.h"

#include <algorithm>
#include <cstdio>

#include "card/card_issuer_calls.h"
#include "card/card_issuer_lib.h"
#include "card/card_operations.h"
#include "card/library_location.h"
#include "cli/json_writer.h"
#include "cli/level_words.h"
#include "cli/settings_edit.h"

namespace veltrane::cli {

namespace {

// Keeps the last text instead of showing it.
class KeptText final : public LogSink, public MessageBoxes {
 public:
  void SetText(const std::string& text) override { text_ = text; }
  void Show(const std::string& text, const std::string&, BoxIcon) override { text_ = text; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The library's calls, with the result code and block of the last command
// kept for the tool's own output.
class RecordingIssuer final : public CardIssuerCalls {
 public:
  explicit RecordingIssuer(const CCardIssuerLib& lib) : lib_(lib) {}
  int8_t WriteCardData(uint8_t* block) override {
    code_ = lib_.WriteCardData(block);
    std::copy(block, block + CardParamBlock::kSize, block_.bytes.begin());
    return code_;
  }
  void ControlBuzzer(int32_t outcome, int32_t times) override { lib_.ControlBuzzer(outcome, times); }
  int code() const { return code_; }
  // The block of the last command as the library left it.
  const CardParamBlock& block() const { return block_; }

 private:
  const CCardIssuerLib& lib_;
  int code_ = 0;
  CardParamBlock block_;
};

std::string WithNewlines(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

JsonValue InitJson(const DeviceSettings& record) {
  const uint8_t s = record[DeviceSettings::kSensitivity];
  JsonValue j = JsonValue::Object();
  j.Set("password", JsonValue::Number(record.Password()));
  j.Set("radio_address", JsonValue::Number(kRadioAddress));
  j.Set("sensitivity", JsonValue::String(kLevelWords[s & 3]));
  j.Set("enhance", JsonValue::Bool((s & 4) == 0));
  return j;
}

JsonValue ReadJson(const CardParamBlock& block, uint8_t weigand) {
  const uint8_t* card = block.data() + CardParamBlock::kCardNumber;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", card[0], card[1], card[2], card[3]);
  const uint8_t s = block[CardParamBlock::kCardSensitivity];
  const std::string wiegand = FormatWiegandNumber(card, weigand);
  JsonValue j = JsonValue::Object();
  j.Set("number", JsonValue::String(hex));
  j.Set("wiegand_format", weigand == 1 ? JsonValue::Number(26) : weigand == 2 ? JsonValue::Number(34) : JsonValue::Null());
  j.Set("wiegand", wiegand.empty() ? JsonValue::Null() : JsonValue::String(wiegand));
  j.Set("sensitivity", JsonValue::String(kLevelWords[CardSensitivityLevel(s)]));
  j.Set("enhance", JsonValue::Bool((s & kCardEnhancementOffBit) == 0));
  j.Set("version", JsonValue::Number(block[CardParamBlock::kVersion]));
  return j;
}

}  // namespace

ExitStatus RunCardCommand(const CommandLine& cl, const Streams& io) {
  const bool init = cl.command == Command::kCardInit;
  DeviceSettings record;
  std::string error;
  if (!CardRecord(cl, &record, &error)) {
    std::fputs((error + u8"（未发送任何数据）\n").c_str(), io.err);
    return kExitUsage;
  }

  KeptText bindingMessage;
  bool bindingFailed = false;
  const std::string file = cl.cardLibrary ? *cl.cardLibrary : LibraryBesideExecutable(kCardIssuerLibraryName);
  const CCardIssuerLib lib(file, bindingMessage, [&](int) { bindingFailed = true; });
  if (bindingFailed || !lib.Bound()) {
    std::fputs((bindingMessage.text() + "\n").c_str(), io.err);
    return kExitCardLibrary;
  }

  RecordingIssuer issuer(lib);
  KeptText log;
  KeptText boxes;
  const uint8_t weigand = record[DeviceSettings::kWeigand];
  if (init) {
    InitCard(record, issuer, log, boxes);
  } else {
    ReadCardNumber(weigand, issuer, log, boxes);
  }
  const ExitStatus status = issuer.code() == 0 ? kExitOk : kExitCardError;

  if (cl.json) {
    JsonValue root = JsonValue::Object();
    root.Set("command", JsonValue::String(init ? "card init" : "card read"));
    root.Set("status", JsonValue::String(status == kExitOk ? "ok" : "card-error"));
    root.Set("exit_status", JsonValue::Number(status));
    root.Set("code", JsonValue::Number(issuer.code()));
    root.Set("message", JsonValue::String(status != kExitOk ? boxes.text() : init ? log.text() : std::string(u8"读卡成功")));
    if (status != kExitOk)
      root.Set("card", JsonValue::Null());
    else
      root.Set("card", init ? InitJson(record) : ReadJson(issuer.block(), weigand));
    std::fputs((root.Dump() + "\n").c_str(), io.out);
    return status;
  }
  if (status != kExitOk) {
    std::fputs((std::string(kCardIssuerErrorCaption) + u8"：" + boxes.text() + "\n").c_str(), io.err);
    return status;
  }
  std::fputs(WithNewlines(log.text()).c_str(), io.out);
  if (init) std::fputs("\n", io.out);
  return status;
}

}  // namespace veltrane::cli
