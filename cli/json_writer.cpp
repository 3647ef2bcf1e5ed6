#include "cli/json_writer.h"

#include <cstdint>
#include <cstdio>

namespace veltrane::cli {

namespace {

// While the library dumps, an escaped byte b travels as two noncharacters,
// U+FDD0 + (b >> 4) and U+FDE0 + (b & 15), which the library passes through;
// afterwards each such pair becomes "\udcXX". Genuine noncharacters of that
// range are escaped too, so a pair in the dump is always one of ours.
constexpr unsigned char kMarkLead = 0xEF;
constexpr unsigned char kMarkMid = 0xB7;

bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at text[i] that is not one of the
// noncharacters U+FDD0..U+FDEF; 0 when the byte there starts none.
std::size_t ValidLength(const std::string& text, std::size_t i) {
  const auto at = [&](std::size_t k) -> unsigned char {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
  };
  const unsigned char c = at(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return Continuation(at(1)) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    const unsigned char c1 = at(1);
    const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = c == 0xED ? 0x9F : 0xBF;
    if (c1 < low || c1 > high || !Continuation(at(2))) return 0;
    if (c == kMarkLead && c1 == kMarkMid && at(2) >= 0x90 && at(2) <= 0xAF) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned char c1 = at(1);
    const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
    return c1 >= low && c1 <= high && Continuation(at(2)) && Continuation(at(3)) ? 4 : 0;
  }
  return 0;
}

void AppendMark(std::string& out, unsigned char byte) {
  out += static_cast<char>(kMarkLead);
  out += static_cast<char>(kMarkMid);
  out += static_cast<char>(0x90 + (byte >> 4));  // U+FDD8..U+FDDF
  out += static_cast<char>(kMarkLead);
  out += static_cast<char>(kMarkMid);
  out += static_cast<char>(0xA0 + (byte & 0x0F));  // U+FDE0..U+FDEF
}

std::string Marked(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = ValidLength(text, i);
    if (n == 0) {
      AppendMark(out, static_cast<unsigned char>(text[i]));
      ++i;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

Json MarkedTree(const Json& value) {
  if (value.is_string()) return Marked(value.get_ref<const std::string&>());
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& element : value) out.push_back(MarkedTree(element));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) out[Marked(it.key())] = MarkedTree(it.value());
    return out;
  }
  return value;
}

// Whether out[i..] is a mark pair; its byte in *byte.
bool MarkAt(const std::string& s, std::size_t i, unsigned char* byte) {
  if (i + 6 > s.size()) return false;
  const auto u = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  if (u(0) != kMarkLead || u(1) != kMarkMid || u(2) < 0x98 || u(2) > 0x9F) return false;
  if (u(3) != kMarkLead || u(4) != kMarkMid || u(5) < 0xA0 || u(5) > 0xAF) return false;
  *byte = static_cast<unsigned char>(((u(2) - 0x90) << 4) | (u(5) - 0xA0));
  return true;
}

}  // namespace

std::string DumpJson(const Json& value) {
  const std::string dumped = MarkedTree(value).dump(2);
  std::string out;
  out.reserve(dumped.size());
  for (std::size_t i = 0; i < dumped.size();) {
    unsigned char byte = 0;
    if (MarkAt(dumped, i, &byte)) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\udc%02x", byte);
      out += escape;
      i += 6;
    } else {
      out += dumped[i++];
    }
  }
  return out;
}

}  // namespace veltrane::cli
