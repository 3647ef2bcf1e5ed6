#include "app/early_options.h"

#include "app/help_text.h"

#ifndef VELTRANE_VERSION
#define VELTRANE_VERSION "0"
#endif

namespace veltrane {

namespace {

const char kVersionText[] = "veltrane " VELTRANE_VERSION "\n";

}  // namespace

std::optional<std::string> EarlyOptionText(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--") break;  // what follows is not an option, even when it looks like one
    if (a == "--help" || a == "-h") return std::string(kHelpText);
    if (a == "--version") return std::string(kVersionText);
  }
  return std::nullopt;
}

}  // namespace veltrane
