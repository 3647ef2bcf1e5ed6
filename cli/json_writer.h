// A small JSON builder for the machine-readable output: objects keep the
// order in which their members were added, so the output is stable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace veltrane::cli {

class JsonValue {
 public:
  static JsonValue Null();
  static JsonValue Bool(bool v);
  static JsonValue Number(long long v);
  static JsonValue String(std::string v);
  static JsonValue Array();
  static JsonValue Object();

  // Objects: appends a member (names are never repeated by the callers).
  JsonValue& Set(const std::string& name, JsonValue value);
  // Arrays: appends an element.
  JsonValue& Add(JsonValue value);

  // Compact when indent is 0, else pretty-printed with that many blanks per
  // level; no line end after the last character.
  std::string Dump(int indent = 2) const;

 private:
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  void DumpTo(std::string& out, int indent, int depth) const;

  Kind kind_ = Kind::kNull;
  bool bool_ = false;
  long long number_ = 0;
  std::string string_;
  std::vector<std::pair<std::string, JsonValue>> members_;
  std::vector<JsonValue> elements_;
};

// A JSON string literal for UTF-8 text: quotes, backslashes and control
// characters escaped; other bytes pass unchanged.
std::string JsonQuote(const std::string& text);

}  // namespace veltrane::cli
