// What veltrane-cli was asked to do, read from its arguments. Values are
// checked here, so that a refused value ends the run before anything is sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/settings_edits.h"

namespace veltrane::cli {

enum class Command { kNone, kPorts, kRead, kWrite, kCardInit, kCardRead, kApply };

struct CommandLine {
  Command command = Command::kNone;
  bool help = false;
  bool version = false;
  bool json = false;
  bool trace = false;
  bool all = false;
  std::vector<std::string> ports;     // as given: "COM5", "5", "tcp://10.0.0.5:4001"
  std::optional<std::string> from;    // config.ini to take the record from
  // --user-config: config.ini is the one in the user's configuration
  // directory, where the window keeps it when started from the menu; a
  // relative --from is taken from there, and no --from means that
  // directory's config.ini (TakeUserConfigDir).
  bool userConfig = false;
  std::optional<std::string> cardLibrary;
  // card init: this many cards, one after another (each put on the issuer
  // after the previous one was taken off).
  std::optional<int> count;
  // The settings fields named on the command line; unnamed ones keep what
  // the reader (or the --from file) holds.
  FieldEdits edits;
  // write: read the reader back after its acknowledgement and compare.
  bool verify = false;
  // apply: the site file, and --check (change nothing, tell what would).
  std::string siteFile;
  bool check = false;
  // read, write, apply: --tls-ca FILE and --tls-pin sha256:HEX, the trust
  // for +tls URLs (the pin is checked here, the file read before any reader
  // is contacted); for apply, that of the readers the site file gives none.
  std::optional<std::string> tlsCa;
  std::optional<std::string> tlsPin;
};

// Parses the arguments after the program name. On a usage error returns
// false with the message (Chinese, one line) in *error, and only the
// command, when one was named, in out->command.
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* out, std::string* error);

// "COM5", "com5" or "5" to 5; 0 when the text names no port number.
int ParsePortName(const std::string& text);

}  // namespace veltrane::cli
