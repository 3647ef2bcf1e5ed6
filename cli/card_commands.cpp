#include "cli/card_commands.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "card/card_binding_failure.h"
#include "card/card_issuer_calls.h"
#include "card/card_issuer_lib.h"
#include "card/card_operations.h"
#include "card/library_location.h"
#include "cli/card_session.h"
#include "cli/interruption.h"
#include "cli/json_writer.h"
#include "cli/progress_line.h"
#include "cli/run_failure.h"
#include "cli/settings_edit.h"
#include "device/settings_fields.h"

namespace veltrane::cli {

namespace {

// A file named on the command line is a file, even without a directory part:
// a bare name would otherwise go through the loader's search and load
// something else (or nothing) instead of the file in the working directory.
std::string NamedLibraryPath(const std::string& name) {
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return name;
  return "./" + name;
}

std::string WithNewlines(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

Json InitJson(const DeviceSettings& record) {
  Json j = Json::object();
  j["password"] = Json(record.Password());
  j["radio_address"] = Json(kRadioAddress);
  j["sensitivity"] = Json(kSensitivityWords[SensitivityLevel(record)].word);
  j["enhance"] = Json(EnhanceOn(record));
  return j;
}

Json ReadJson(const CardResult& card, uint8_t wiegand_format) {
  const std::string wiegand = FormatWiegandNumber(card.block.data() + CardParamBlock::kCardNumber, wiegand_format);
  Json j = Json::object();
  j["number"] = Json(card.CardNumberHex());
  j["wiegand_format"] = wiegand_format == 1 ? Json(26) : wiegand_format == 2 ? Json(34) : Json();
  j["wiegand"] = wiegand.empty() ? Json() : Json(wiegand);
  j["sensitivity"] = Json(kSensitivityWords[card.SensitivityLevel()].word);
  j["enhance"] = Json(card.EnhanceOn());
  j["version"] = Json(card.Version());
  return j;
}

// The fields every card command's JSON object starts with.
Json CardStatusJson(Command command, ExitStatus status, const std::optional<int>& code, const std::string& message,
                    bool batch) {
  Json root = StatusJson(command, status, message);
  AddCardFields(&root, batch);
  root["code"] = code ? Json(*code) : Json();
  return root;
}

// A beep that hangs or crashes after the card was written (or read) undoes
// nothing on the card: the card is reported as done, with this warning.
// The worker that hung or crashed has been ended, so nothing more is asked
// of the issuer in this run.
std::string BeepWarning(const std::string& failure) {
  return u8"蜂鸣器调用失败（卡片不受影响）：" + failure;
}

// Provisioning a stack of cards: each card is initialised as soon as it lies
// on the issuer, the next one once that card has been taken off and another
// put on. The issuer is looked at every 200 ms meanwhile. A batch of N is N
// different cards: one already done in this batch that is put back is named
// and left alone, and the wait goes on. Whatever ends the run early (an
// issuer error, a card lifted during its write, an issuer that no longer
// answers, Ctrl-C) leaves a status that says so, and the cards done so far
// are reported all the same. A card whose beep then fails counts as written
// (with a warning); the batch ends there, as the library that failed was
// ended with its worker.
ExitStatus InitCards(const CommandLine& cl, const DeviceSettings& record, CardIssuerSession& issuer,
                     const Streams& io) {
  constexpr std::chrono::milliseconds kLookInterval{200};
  const std::size_t total = static_cast<std::size_t>(*cl.count);
  const auto interrupted = [&] { return io.interruption && io.interruption->Requested(); };
  ProgressLine progress(io.err, io.progress, total);
  Json cards = Json::array();
  std::set<std::string> written;  // the numbers of the cards done in this batch
  std::optional<int> failedCode;  // the issuer's code that ended the run
  std::optional<std::string> beepFailure;
  // Looks until a card is on (cardOn) or off the issuer; false when the
  // issuer answers anything but a card or no card, or the run is stopped.
  const auto waitFor = [&](bool cardOn, CardResult* look) {
    for (;;) {
      if (interrupted()) return false;
      *look = ReadCardBlock(issuer);  // only a look: no buzzer
      if (issuer.Failure()) return false;
      // Nothing on the issuer is the one answer besides a card that a look
      // expects.
      if (!look->ok() && !look->Is(CardIssuerCode::kNoCard)) {
        failedCode = look->code;
        return false;
      }
      if (look->ok() == cardOn) return true;
      for (auto slept = std::chrono::milliseconds(0); slept < kLookInterval && !interrupted();
           slept += std::chrono::milliseconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };
  while (written.size() < total) {
    progress.Update(written.size(), 0, u8"请放卡片");
    CardResult look;
    if (!waitFor(true, &look)) break;
    const std::string number = look.CardNumberHex();
    if (written.count(number) != 0) {
      progress.Clear();
      io.Err(u8"卡片 " + number + u8" 已初始化，请换一张卡片\n");
      progress.Update(written.size(), 0, u8"请取下卡片");
      if (!waitFor(false, &look)) break;
      continue;
    }
    const CardResult result = WriteInitBlock(record, issuer);
    if (issuer.Failure()) break;  // the write itself got no answer
    SoundCardOutcome(result, issuer);
    // Any code from the write is a card not written, "no card" included:
    // the card was lifted between being found and being written.
    if (!result.ok()) {
      failedCode = result.code;
      break;
    }
    written.insert(number);
    if (const auto failure = issuer.Failure()) beepFailure = BeepWarning(*failure);
    progress.Clear();
    if (!cl.json) io.Out(u8"卡片 " + number + u8"：" + kCardInitDoneText + "\n");
    if (beepFailure) io.Err(u8"警告：卡片 " + number + u8"：" + *beepFailure + "\n");
    Json card = InitJson(record);
    card["number"] = Json(number);
    card["code"] = Json(result.code);
    card["warning"] = beepFailure ? Json(*beepFailure) : Json();
    cards.push_back(std::move(card));
    if (beepFailure || written.size() == total) break;
    progress.Update(written.size(), 0, u8"请取下卡片");
    if (!waitFor(false, &look)) break;
  }
  progress.Clear();

  const std::size_t done = written.size();
  ExitStatus status = kExitOk;
  std::string message = kCardInitDoneText;
  if (done == total) {
    // Every card written; a beep that failed on the last one is its warning.
  } else if (failedCode) {
    status = kExitCardError;
    message = CardIssuerErrorText(*failedCode);
  } else if (const auto failure = issuer.Failure()) {
    status = kExitCardError;
    message = *failure;
  } else {
    status = kExitInterrupted;
    message = u8"已中断";
  }
  const std::string tally =
      u8"共 " + std::to_string(done) + "/" + std::to_string(total) + u8" 张卡片设置成功";
  if (cl.json) {
    Json root = CardStatusJson(cl.command, status, status == kExitOk ? std::optional<int>(0) : failedCode,
                               message, true);
    root["cards"] = std::move(cards);
    io.Out(DumpJson(root) + "\n");
    return status;
  }
  io.Out(tally + "\n");
  if (status == kExitCardError) io.Err(std::string(kCardIssuerErrorCaption) + u8"：" + message + "\n");
  if (status == kExitInterrupted) io.Err(message + "\n");
  return status;
}

}  // namespace

ExitStatus RunCardCommand(const CommandLine& cl, const Streams& io) {
  const bool init = cl.command == Command::kCardInit;
  const bool batch = init && cl.count;
  DeviceSettings record;
  std::string error;
  if (!CardRecord(cl, &record, &error))
    return ReportFailure(cl.command, kExitUsage, error + u8"（未发送任何数据）", io, batch);

  const std::string file = cl.cardLibrary ? NamedLibraryPath(*cl.cardLibrary)
                                          : LibraryBesideExecutable(kCardIssuerLibraryName);
  const auto session = OpenCardIssuer(file, cl.cardLibrary ? *cl.cardLibrary : std::string(kCardIssuerLibraryName));
  if (const auto& failure = session->BindingFailure())
    return ReportFailure(cl.command, kExitCardLibrary, CardBindingFailureText(*failure), io, batch);

  CardIssuerSession& issuer = *session;
  if (batch) return InitCards(cl, record, issuer, io);
  // The issuer's calls and their beep, as the window makes them; the texts
  // are formatted here from the result.
  const uint8_t wiegand = record[DeviceSettings::kWiegand];
  const CardResult card = init ? WriteInitBlock(record, issuer) : ReadCardBlock(issuer);
  // The call itself got no answer (it hung, or the library crashed in it).
  const std::optional<std::string> failure = issuer.Failure();
  std::optional<std::string> warning;
  if (!failure) {
    SoundCardOutcome(card, issuer);
    if (const auto beepFailure = issuer.Failure()) warning = BeepWarning(*beepFailure);
  }
  const ExitStatus status = !failure && card.ok() ? kExitOk : kExitCardError;
  const std::string message = failure                ? *failure
                              : status != kExitOk    ? CardIssuerErrorText(card.code)
                              : init                 ? std::string(kCardInitDoneText)
                                                     : std::string(u8"读卡成功");

  if (cl.json) {
    Json root = CardStatusJson(cl.command, status, failure ? std::nullopt : std::optional<int>(card.code), message,
                               false);
    if (status == kExitOk) root["card"] = init ? InitJson(record) : ReadJson(card, wiegand);
    if (warning) root["warning"] = *warning;
    io.Out(DumpJson(root) + "\n");
    return status;
  }
  if (warning) io.Err(u8"警告：" + *warning + "\n");
  if (status != kExitOk) {
    io.Err(std::string(kCardIssuerErrorCaption) + u8"：" + message + "\n");
    return status;
  }
  io.Out(init ? std::string(kCardInitDoneText) + "\n" : WithNewlines(FormatCardReport(card.block, wiegand)));
  return status;
}

}  // namespace veltrane::cli
