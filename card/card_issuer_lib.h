// The binding to the card-issuer library: loaded once while the process
// starts, before any window exists, and kept until the process ends. Without
// the library, or with one of its six entry points missing, the tool cannot
// work at all, so the binding says so and ends the process (status 0).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "card/card_issuer_abi.h"
#include "card/dynlib.h"
#include "common/message_box.h"

namespace veltrane {

// Ends the process with the given status; never returns in production.
using ProcessExit = std::function<void(int status)>;

// The two texts of a failed binding. A library that is there but cannot be
// loaded adds a second line with the loader's own account (`cause`); where
// the library was looked for in one folder only, a last line names it, so
// the user knows where to put the file.
std::string LibraryNotFoundText(const std::string& file_name, const std::string& cause = "",
                                const std::string& folder = "");
extern const char kEntryPointMissingText[];
// "调用动态链接库函数失败", then a line naming the missing entry points
// ("Card_GetNumber", several joined by "、").
std::string EntryPointMissingText(const std::string& missing);
// The loader's reason for refusing a library, in Chinese, with its own text
// as a detail: "不是有效的动态链接库文件（...: invalid ELF header）".
std::string LoaderCauseText(const std::string& loader_text);

class CCardIssuerLib {
 public:
  // Binds kCardIssuerLibraryName; failures are printed on stderr and end the
  // process through std::exit.
  CCardIssuerLib();
  // Binds `file_name` (bare name: platform search; with a directory: that
  // file). On failure shows the message in `boxes` (only used during the
  // constructor) and calls `exit_process(0)`. Should that return, the object
  // stays unbound.
  // `shown_name`, when given, names the library in the message instead of
  // `file_name` (the tool's own search: the user named no path).
  CCardIssuerLib(const std::string& file_name, MessageBoxes& boxes, ProcessExit exit_process,
                 const std::string& shown_name = "");
  // Clears the entry points and releases the library.
  ~CCardIssuerLib();

  CCardIssuerLib(const CCardIssuerLib&) = delete;
  CCardIssuerLib& operator=(const CCardIssuerLib&) = delete;

  // True when the library and all six entry points are held.
  bool Bound() const;
  // Where the bound library was loaded from (UTF-8); empty when unbound.
  std::string LibraryPath() const { return module_.Path(); }

  // The two entry points the tool calls. Unbound (only possible when an exit
  // hook returned), WriteCardData answers 1 ("card issuer not connected") and
  // ControlBuzzer does nothing.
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
};

}  // namespace veltrane
