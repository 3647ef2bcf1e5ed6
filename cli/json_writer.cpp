#include "cli/json_writer.h"

#include <cstdio>

namespace veltrane::cli {

namespace {

bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at text[i]; 0 when the byte there
// starts none (a stray continuation byte, an overlong form, a surrogate, a
// code point beyond U+10FFFF, a sequence cut short).
std::size_t ValidLength(const std::string& text, std::size_t i) {
  const auto at = [&](std::size_t k) -> unsigned char {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
  };
  const unsigned char c = at(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return Continuation(at(1)) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = c == 0xED ? 0x9F : 0xBF;
    return at(1) >= low && at(1) <= high && Continuation(at(2)) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
    return at(1) >= low && at(1) <= high && Continuation(at(2)) && Continuation(at(3)) ? 4 : 0;
  }
  return 0;
}

std::string Escaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = ValidLength(text, i);
    if (n == 0) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[i]));
      out += escape;
      ++i;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

bool AllValid(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = ValidLength(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Whether any string (or member name) holds a byte that is not UTF-8. The
// usual output has none, and is written as it stands instead of copied.
bool NeedsEscapes(const Json& value) {
  if (value.is_string()) return !AllValid(value.get_ref<const std::string&>());
  if (value.is_array()) {
    for (const Json& element : value) {
      if (NeedsEscapes(element)) return true;
    }
    return false;
  }
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!AllValid(it.key()) || NeedsEscapes(it.value())) return true;
    }
  }
  return false;
}

Json EscapedTree(const Json& value) {
  if (value.is_string()) return Escaped(value.get_ref<const std::string&>());
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& element : value) out.push_back(EscapedTree(element));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) out[Escaped(it.key())] = EscapedTree(it.value());
    return out;
  }
  return value;
}

}  // namespace

std::string DumpJson(const Json& value) {
  return NeedsEscapes(value) ? EscapedTree(value).dump(2) : value.dump(2);
}

}  // namespace veltrane::cli
