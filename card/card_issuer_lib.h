// The binding to the card-issuer library: loaded once while the process
// starts, before any window exists, and kept until the process ends. Without
// the library, or with one of its six entry points missing, the tool cannot
// work at all; the binding says why as a value (`CardBindingFailure`) and
// whoever bound it tells the user and ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "card/card_binding_failure.h"
#include "card/card_issuer_abi.h"
#include "card/card_issuer_error.h"
#include "card/dynlib.h"

namespace veltrane {

// The loader's reason for refusing a library, in Chinese, with its own text
// as a detail: "不是有效的动态链接库文件（...: invalid ELF header）".
std::string LoaderCauseText(const std::string& loader_text);

class CCardIssuerLib {
 public:
  // Binds kCardIssuerLibraryName; a failure is written on stderr in the
  // window's words and ends the process (status 0) through std::exit. For a
  // binding made during static initialisation, where nothing else could
  // report it.
  CCardIssuerLib();
  // Binds `file_name` (bare name: platform search; with a directory: that
  // file). On failure the object stays unbound and Failure() says why.
  // `shown_name`, when given, names the library in the failure instead of
  // `file_name` (the tool's own search: the user named no path).
  explicit CCardIssuerLib(const std::string& file_name, const std::string& shown_name = "");
  // Clears the entry points and releases the library.
  ~CCardIssuerLib();

  CCardIssuerLib(const CCardIssuerLib&) = delete;
  CCardIssuerLib& operator=(const CCardIssuerLib&) = delete;

  // True when the library and all six entry points are held.
  bool Bound() const;
  // Why the binding failed; empty when it is bound.
  const std::optional<CardBindingFailure>& Failure() const { return failure_; }
  // Where the bound library was loaded from (UTF-8); empty when unbound.
  std::string LibraryPath() const { return module_.Path(); }

  // The two entry points the tool calls. Unbound, WriteCardData answers
  // CardIssuerCode::kNotConnected and ControlBuzzer does nothing.
  int8_t WriteCardData(uint8_t* block) const;
  void ControlBuzzer(int32_t outcome, int32_t times) const;

 private:
  void Clear();

  using EntryPoint = DynamicLibrary::Symbol;  // shape not fixed: never called

  DynamicLibrary module_;
  EntryPoint reader_write_ = nullptr;
  EntryPoint check_device_ = nullptr;
  WriteCardDataFn write_card_data_ = nullptr;
  EntryPoint read_card_data_ = nullptr;
  EntryPoint card_get_number_ = nullptr;
  ControlBuzzerFn control_buzzer_ = nullptr;
  std::optional<CardBindingFailure> failure_;
};

}  // namespace veltrane
