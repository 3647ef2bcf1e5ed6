// The machine-readable output: JSON values built with nlohmann-json, whose
// ordered objects keep members in the order they were added, so the output
// is stable and reads like the manual page's examples.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace veltrane::cli {

using Json = nlohmann::ordered_json;

// Pretty-printed with two blanks per level, no line end after the last
// character; UTF-8 text stays as it is. Strings are bytes to this tool (a
// device path is whatever the file system holds), so a byte that is not part
// of valid UTF-8 is written as the four characters \xFF (its value in upper
// case hex): the output is valid UTF-8 that every JSON parser takes, and the
// byte stays visible. (Python's "\udcff" escapes would keep such bytes
// exactly, but strict parsers, nlohmann-json's own among them, refuse a lone
// surrogate.)
std::string DumpJson(const Json& value);

}  // namespace veltrane::cli
