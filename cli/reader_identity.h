// A reader is one reader under any name. Before anything is sent the tool
// finds out what each named reader is: a network reader by the addresses
// its host has and its port (so "tcp://localhost:4001",
// "TCP://127.0.0.1:4001/", "rfc2217+tls://localhost:4001" and a COM alias
// to any of them are one), a local one
// by its device (the device number behind an alias or a path; on Windows
// the COM name). Two names for one reader in one run would open it twice
// and race two writes into it, each reported as done.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "serial/serial_port.h"

#include "serial/net_link.h"

namespace veltrane::cli {

// A reader as a run names it: a COM number, or a device server's URL.
struct ReaderName {
  int number = 0;
  std::string url;
};

class ReaderIdentifier {
 public:
  // `resolver` maps port numbers to devices (empty: the system's port map).
  explicit ReaderIdentifier(PortResolver resolver = {});
  ~ReaderIdentifier();
  ReaderIdentifier(const ReaderIdentifier&) = delete;
  ReaderIdentifier& operator=(const ReaderIdentifier&) = delete;

  // What the reader is: one key per address it may be reached at. Two
  // names are one reader when their keys meet. A name that cannot be
  // resolved is keyed by its own text (normalised), and fails at its open.
  std::vector<std::string> Keys(const ReaderName& name);

  // The first name that is a reader named earlier: (the earlier index, its
  // index); nullopt when every name is a reader of its own.
  std::optional<std::pair<std::size_t, std::size_t>> FirstRepeat(const std::vector<ReaderName>& names);

 private:
  std::vector<std::string> NetKeys(const std::string& url);

  PortResolver resolver_;
  std::unique_ptr<NetSocket> socket_;  // for its look-up; made on first use
  std::map<std::string, std::vector<NetAddress>> looked_up_;  // host (lowercase) -> its addresses
};

// The platform's key for a local device path (reader_identity_posix.cpp,
// reader_identity_win32.cpp): the device number behind it, or its
// normalised name.
std::string LocalDeviceKey(const std::string& path);

}  // namespace veltrane::cli
