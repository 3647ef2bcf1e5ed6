// Text with Windows' line ends, for what Windows programs take as text (the
// clipboard's CF_TEXT): a bare LF shows as nothing, or as a box, in older
// ones.
#pragma once

#include <string>
#include <string_view>

namespace veltrane {

// Every LF not already after a CR gets one; CRLF and a lone CR stay.
std::string WithCrlfLineEnds(std::string_view text);

}  // namespace veltrane
