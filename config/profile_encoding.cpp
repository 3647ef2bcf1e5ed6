/*
 * Converts profile files between their on-disk form and the UTF-8 text the parser works on.
 * DecodeProfile recognizes a UTF-16 byte-order mark, turns code units into UTF-8 and sets aside a
 * trailing odd byte; any other content passes through as bytes. EncodeProfile reverses this with
 * the same encoding and odd byte, so a decode followed by an encode of unedited text gives back
 * the original bytes, lone surrogates included.
 */
#include "config/profile_encoding.h"

#include <cstdint>

namespace veltrane {

namespace {

// Surrogate values fall in the three-byte branch, which is what lets unpaired surrogates survive
// the trip to UTF-8 and back.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Takes one code unit up to 0xFFFF: 0x00E9 is written E9 00 little-endian and 00 E9 big-endian.
void AppendUnit(std::string& out, uint32_t unit, bool bigEndian) {
  const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
  out += bigEndian ? high : low;
  out += bigEndian ? low : high;
}

// The sequence's length from its first byte; 0 for a byte that cannot start
// one (it then stands for itself).
std::size_t SequenceLength(unsigned char b) {
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  // Continuation bytes 0x80 to 0xBF and lead bytes 0xF8 and above give 0.
  return 0;
}

}  // namespace

DecodedProfile DecodeProfile(std::string content) {
  DecodedProfile out;
  const std::string_view mark = std::string_view(content).substr(0, 2);
  if (mark == "\xFF\xFE")
    out.encoding = ProfileEncoding::kUtf16Le;
  else if (mark == "\xFE\xFF")
    out.encoding = ProfileEncoding::kUtf16Be;
  // Without a UTF-16 mark the content, a UTF-8 BOM included, is kept exactly as read.
  if (out.encoding == ProfileEncoding::kBytes) {
    out.text = std::move(content);
    return out;
  }
  const bool bigEndian = out.encoding == ProfileEncoding::kUtf16Be;
  const std::size_t units = (content.size() - 2) / 2;
  // An odd-length body cannot end in a whole unit; its last byte is kept aside and appended after
  // encoding.
  if ((content.size() - 2) % 2 != 0) out.oddByte = content.substr(content.size() - 1);
  out.text.reserve(units * 2);
  auto unitAt = [&content, bigEndian](std::size_t i) {
    const auto first = static_cast<uint32_t>(static_cast<unsigned char>(content[2 + 2 * i]));
    const auto second = static_cast<uint32_t>(static_cast<unsigned char>(content[3 + 2 * i]));
    return bigEndian ? first << 8 | second : second << 8 | first;
  };
  for (std::size_t i = 0; i < units; ++i) {
    const uint32_t u = unitAt(i);
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
      const uint32_t low = unitAt(i + 1);
      if (low >= 0xDC00 && low < 0xE000) {
        // A pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        AppendUtf8(out.text, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    AppendUtf8(out.text, u);  // lone surrogates included, as three bytes
  }
  return out;
}

std::string EncodeProfile(std::string_view text, ProfileEncoding encoding,
                          std::string_view oddByte) {
  if (encoding == ProfileEncoding::kBytes) return std::string(text);
  const bool bigEndian = encoding == ProfileEncoding::kUtf16Be;
  // The decoder dropped the mark, so it is written here again first.
  std::string out(bigEndian ? "\xFE\xFF" : "\xFF\xFE", 2);
  out.reserve(2 + text.size() * 2);
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n = SequenceLength(b);
    bool whole = n > 0 && i + n <= text.size();
    for (std::size_t k = 1; whole && k < n; ++k)
      whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (!whole) {
      // Not UTF-8 (only an edit could have put it there): the byte as the
      // character of the same number, so nothing is dropped.
      AppendUnit(out, b, bigEndian);
      ++i;
      continue;
    }
    // The lead byte keeps 7, 5, 4 or 3 payload bits, each continuation byte adds 6.
    uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
    for (std::size_t k = 1; k < n; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    i += n;
    if (cp >= 0x10000) {
      // 0x1F600 becomes 0xF600, giving 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 = DE00, the pair
      // the decoder read.
      cp -= 0x10000;
      AppendUnit(out, 0xD800 + (cp >> 10), bigEndian);
      AppendUnit(out, 0xDC00 + (cp & 0x3FF), bigEndian);
    } else {
      AppendUnit(out, cp, bigEndian);
    }
  }
  out += oddByte;
  return out;
}

}  // namespace veltrane
