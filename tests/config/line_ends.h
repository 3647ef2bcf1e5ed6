// Expected file texts written with "\n": the line end the tool adds on this
// platform in its place ("\r\n" on Windows, as its profile functions write).
#pragma once

#include <string>

#include "config/file_access.h"

namespace veltrane::test {

inline std::string AddedLines(const std::string& lf) {
  const std::string eol = kAddedLineEnd[0] ? kAddedLineEnd : "\n";
  std::string out;
  for (char c : lf) {
    if (c == '\n')
      out += eol;
    else
      out += c;
  }
  return out;
}

}  // namespace veltrane::test
