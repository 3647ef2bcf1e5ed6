// A whole file as one string, bytes unchanged.
#pragma once

#include <string>

namespace veltrane::test {

// "" when the file is missing or cannot be read.
std::string ReadFileText(const std::string& path);
// Creates or replaces the file.
void WriteFileText(const std::string& path, const std::string& text);

}  // namespace veltrane::test
