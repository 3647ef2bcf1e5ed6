/*
 * Reads and writes whole files in binary mode, so bytes and line endings pass through unchanged.
 */
#include "tests/support/file_text.h"

#include <fstream>
#include <sstream>

namespace veltrane::test {

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFileText(const std::string& path, const std::string& text) {
  // The temporary stream is closed, and so flushed, at the end of the statement.
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace veltrane::test
