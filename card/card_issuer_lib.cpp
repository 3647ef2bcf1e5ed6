#include "card/card_issuer_lib.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace veltrane {

CCardIssuerLib::CCardIssuerLib() : CCardIssuerLib(kCardIssuerLibraryName) {
  if (!failure_) return;
  // Before any toolkit exists the only place left for the message is stderr.
  std::fprintf(stderr, "%s\n", CardBindingFailureText(*failure_).c_str());
  std::exit(0);
}

CCardIssuerLib::CCardIssuerLib(const std::string& file_name, const std::string& shown_name)
    : module_(file_name) {
  const std::string& name = shown_name.empty() ? file_name : shown_name;
  if (!module_.Loaded()) {
    CardBindingFailure failure;
    failure.kind = module_.NotFound() ? CardBindingFailure::Kind::kLibraryNotFound
                                      : CardBindingFailure::Kind::kLibraryNotLoadable;
    failure.library = name;
    if (!module_.NotFound()) failure.cause = LoaderCauseText(module_.LoadError());
    failure.folder = module_.SearchedFolder();
    failure_ = std::move(failure);
    return;
  }
  // Every name is looked up, in this order, even after one has failed.
  check_device_ = module_.Find("Check_Device");
  reader_write_ = module_.Find("Reader_Write");
  write_card_data_ = reinterpret_cast<WriteCardDataFn>(module_.Find("WriteCardData"));
  read_card_data_ = module_.Find("ReadCardData");
  card_get_number_ = module_.Find("Card_GetNumber");
  control_buzzer_ = reinterpret_cast<ControlBuzzerFn>(module_.Find("ControlBuzzer"));
  if (Bound()) return;
  // The four entries the tool never calls count as much as the two it does:
  // a library without them is not the one the tool was made for.
  CardBindingFailure failure;
  failure.kind = CardBindingFailure::Kind::kEntryPointsMissing;
  failure.library = name;
  const std::pair<const char*, bool> entries[] = {
      {"Check_Device", check_device_ != nullptr},   {"Reader_Write", reader_write_ != nullptr},
      {"WriteCardData", write_card_data_ != nullptr}, {"ReadCardData", read_card_data_ != nullptr},
      {"Card_GetNumber", card_get_number_ != nullptr}, {"ControlBuzzer", control_buzzer_ != nullptr}};
  for (const auto& [entry, found] : entries)
    if (!found) failure.missingEntryPoints.emplace_back(entry);
  // Released before anyone is told: the library is of no use.
  Clear();
  failure_ = std::move(failure);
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
  if (!write_card_data_) return static_cast<int8_t>(CardIssuerCode::kNotConnected);
  return write_card_data_(block);
}

void CCardIssuerLib::ControlBuzzer(int32_t outcome, int32_t times) const {
  if (control_buzzer_) control_buzzer_(outcome, times);
}

}  // namespace veltrane
