#include <string>

#include "card/card_issuer_lib.h"

namespace veltrane {

std::string LoaderCauseText(const std::string& loader_text) {
  // The loader's own words stay as a detail; the user first reads what they
  // mean. Matched on glibc's wording; anything else keeps the general words.
  struct Kind {
    const char* fragment;
    const char* words;
  };
  static constexpr Kind kinds[] = {
      {"wrong ELF class", u8"体系结构不符（32 位与 64 位的库不能混用）"},
      {"ELF file's", u8"体系结构不符，不是本机可用的库"},
      {"invalid ELF header", u8"不是有效的动态链接库文件"},
      {"file too short", u8"不是有效的动态链接库文件（文件太短）"},
      {"undefined symbol", u8"库中用到的函数在系统中找不到"},
      {"Permission denied", u8"没有读取该文件的权限"},
      {"No such file or directory", u8"找不到该文件或它依赖的库"},
      {"Is a directory", u8"这是一个目录，不是库文件"},
  };
  const char* words = u8"系统无法加载该库";
  for (const Kind& kind : kinds) {
    if (loader_text.find(kind.fragment) != std::string::npos) {
      words = kind.words;
      break;
    }
  }
  return loader_text.empty() ? std::string(words) : words + (u8"（" + loader_text + u8"）");
}

}  // namespace veltrane
