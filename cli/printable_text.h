// Text the user or a file brought in, made fit for one line of a terminal.
#pragma once

#include <string>

namespace veltrane::cli {

// `text` with its control characters written as JSON writes them
// ("\u000A"), so that a line break or a terminal escape it holds can
// neither split a message over lines nor act on the terminal. Everything
// else, UTF-8 included, stays as it is.
std::string Printable(const std::string& text);

}  // namespace veltrane::cli
