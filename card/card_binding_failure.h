// Why the card issuer's library could not be bound, as a value. The binding
// only finds out; the words are here, one line a fact: the window's box
// text, which is also what the program writes on standard error before any
// window exists and the command-line tool's message.
#pragma once

#include <string>
#include <vector>

#include "common/message_box.h"

namespace veltrane {

struct CardBindingFailure {
  enum class Kind {
    kLibraryNotFound,     // no such file where it was looked for
    kLibraryNotLoadable,  // the file is there, the loader refused it
    kEntryPointsMissing,  // loaded, but some of the six names do not resolve
  };
  Kind kind = Kind::kLibraryNotFound;
  // The library as the user knows it: the name the user gave, or the bare
  // file name when the tool searched for it itself.
  std::string library;
  // kLibraryNotLoadable: the loader's reason, already in Chinese with the
  // loader's own words as a detail (LoaderCauseText; on Windows the binding
  // words the error code itself).
  std::string cause;
  // The one folder the file was looked for in, where there was just one
  // (Windows, a bare name: the executable's); empty where the system
  // searched several.
  std::string folder;
  // kEntryPointsMissing: the names that did not resolve, in lookup order.
  std::vector<std::string> missingEntryPoints;
};

// The window's text: "找不到"NAME"动态链接库" with a line for the loader's
// reason and one naming the folder, or "调用动态链接库函数失败" with a line
// naming the missing entry points (joined by "、").
std::string CardBindingFailureText(const CardBindingFailure& failure);

// The window's box for it: the text above, no caption, the error icon.
void ShowCardBindingFailure(const CardBindingFailure& failure, MessageBoxes& boxes);

}  // namespace veltrane
