// The encodings a profile file comes in. Notepad's "Unicode" saves UTF-16LE
// with a byte-order mark, its "Unicode big endian" UTF-16BE with one, and
// Windows' own profile functions keep such a file in its UTF-16; the profile
// layer parses UTF-8, so a UTF-16 file is turned into UTF-8 to be read and
// back into the same UTF-16 to be written. Every other file (UTF-8 with or
// without a mark, 8-bit text) is kept as bytes.
#pragma once

#include <string>
#include <string_view>

namespace veltrane {

enum class ProfileEncoding { kBytes, kUtf16Le, kUtf16Be };

struct DecodedProfile {
  std::string text;  // UTF-8, without the UTF-16 byte-order mark
  ProfileEncoding encoding = ProfileEncoding::kBytes;
  // A UTF-16 file of odd length ends in half a code unit; it is kept and
  // written back as it was.
  std::string oddByte;
};

// A content starting with FF FE is UTF-16LE, one starting with FE FF
// UTF-16BE; nothing else is taken for UTF-16 (a file without a mark stays
// bytes, whatever it holds). Code units that do not form
// valid UTF-16 (lone surrogates) are carried as the three bytes UTF-8 would
// give them, so that untouched text comes back unit for unit.
DecodedProfile DecodeProfile(std::string content);

// The bytes to write: `text` as it is, or as UTF-16 in the given order with
// its mark.
std::string EncodeProfile(std::string_view text, ProfileEncoding encoding,
                          std::string_view oddByte = {});

}  // namespace veltrane
