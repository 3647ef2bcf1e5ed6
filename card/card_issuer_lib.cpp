#include "card/card_issuer_lib.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace veltrane {

namespace {

// Before any toolkit exists the only place left for a message is stderr.
class StderrBoxes final : public MessageBoxes {
 public:
  void Show(const std::string& text, const std::string& caption, BoxIcon) override {
    if (caption.empty())
      std::fprintf(stderr, "%s\n", text.c_str());
    else
      std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  }
};

void EndProcess(int status) { std::exit(status); }

StderrBoxes& DefaultBoxes() {
  static StderrBoxes boxes;
  return boxes;
}

}  // namespace

const char kEntryPointMissingText[] = u8"调用动态链接库函数失败";

std::string EntryPointMissingText(const std::string& missing) {
  if (missing.empty()) return kEntryPointMissingText;
  return kEntryPointMissingText + (u8"\n库中缺少函数：" + missing);
}

std::string LibraryNotFoundText(const std::string& file_name, const std::string& cause,
                                const std::string& folder) {
  std::string text = u8"找不到\"" + file_name + u8"\"动态链接库";
  if (!cause.empty()) text += u8"\n无法加载该库：" + cause;
  if (!folder.empty()) text += u8"\n查找的文件夹：" + folder;
  return text;
}

CCardIssuerLib::CCardIssuerLib() : CCardIssuerLib(kCardIssuerLibraryName, DefaultBoxes(), EndProcess) {}

CCardIssuerLib::CCardIssuerLib(const std::string& file_name, MessageBoxes& boxes, ProcessExit exit_process,
                               const std::string& shown_name)
    : module_(file_name) {
  if (!module_.Loaded()) {
    const std::string& name = shown_name.empty() ? file_name : shown_name;
    boxes.Show(LibraryNotFoundText(name, module_.NotFound() ? "" : LoaderCauseText(module_.LoadError()),
                                   module_.SearchedFolder()),
               "", BoxIcon::kError);
    exit_process(0);
    return;
  }
  // Every name is looked up, in this order, even after one has failed.
  check_device_ = module_.Find("Check_Device");
  reader_write_ = module_.Find("Reader_Write");
  write_card_data_ = reinterpret_cast<WriteCardDataFn>(module_.Find("WriteCardData"));
  read_card_data_ = module_.Find("ReadCardData");
  card_get_number_ = module_.Find("Card_GetNumber");
  control_buzzer_ = reinterpret_cast<ControlBuzzerFn>(module_.Find("ControlBuzzer"));
  if (!Bound()) {
    // The four entries the tool never calls count as much as the two it does:
    // a library without them is not the one the tool was made for. The
    // second line names what is missing, so the wrong library can be told.
    std::string missing;
    const std::pair<const char*, bool> entries[] = {
        {"Check_Device", check_device_ != nullptr},   {"Reader_Write", reader_write_ != nullptr},
        {"WriteCardData", write_card_data_ != nullptr}, {"ReadCardData", read_card_data_ != nullptr},
        {"Card_GetNumber", card_get_number_ != nullptr}, {"ControlBuzzer", control_buzzer_ != nullptr}};
    for (const auto& [entry, found] : entries)
      if (!found) missing += (missing.empty() ? "" : u8"、") + std::string(entry);
    Clear();
    boxes.Show(EntryPointMissingText(missing), "", BoxIcon::kError);
    exit_process(0);
  }
}

CCardIssuerLib::~CCardIssuerLib() { Clear(); }

void CCardIssuerLib::Clear() {
  reader_write_ = check_device_ = read_card_data_ = card_get_number_ = nullptr;
  write_card_data_ = nullptr;
  control_buzzer_ = nullptr;
  module_.Release();
}

bool CCardIssuerLib::Bound() const {
  return module_.Loaded() && reader_write_ && check_device_ && write_card_data_ && read_card_data_ &&
         card_get_number_ && control_buzzer_;
}

int8_t CCardIssuerLib::WriteCardData(uint8_t* block) const {
  if (!write_card_data_) return 1;
  return write_card_data_(block);
}

void CCardIssuerLib::ControlBuzzer(int32_t outcome, int32_t times) const {
  if (control_buzzer_) control_buzzer_(outcome, times);
}

}  // namespace veltrane
