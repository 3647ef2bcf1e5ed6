#include "card/card_binding_failure.h"

namespace veltrane {

std::string CardBindingFailureText(const CardBindingFailure& failure) {
  std::string text;
  if (failure.kind == CardBindingFailure::Kind::kEntryPointsMissing) {
    // The second line names what is missing, so the wrong library can be
    // told from a damaged one.
    text = u8"调用动态链接库函数失败";
    std::string missing;
    for (const std::string& name : failure.missingEntryPoints) missing += (missing.empty() ? "" : u8"、") + name;
    if (!missing.empty()) text += u8"\n库中缺少函数：" + missing;
    return text;
  }
  text = u8"找不到\"" + failure.library + u8"\"动态链接库";
  if (failure.kind == CardBindingFailure::Kind::kLibraryNotLoadable && !failure.cause.empty())
    text += u8"\n无法加载该库：" + failure.cause;
  // Where the library was looked for in one folder only, the user learns
  // where to put the file.
  if (!failure.folder.empty()) text += u8"\n查找的文件夹：" + failure.folder;
  return text;
}

void ShowCardBindingFailure(const CardBindingFailure& failure, MessageBoxes& boxes) {
  boxes.Show(CardBindingFailureText(failure), "", BoxIcon::kError);
}

}  // namespace veltrane
