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
// of valid UTF-8 is written as the escape \udcXX (XX its value), the
// convention of Python's "surrogateescape": the output stays valid JSON and
// the original bytes can be recovered from it. The noncharacters
// U+FDD0..U+FDEF, which no text carries, are escaped byte by byte the same
// way.
std::string DumpJson(const Json& value);

}  // namespace veltrane::cli
