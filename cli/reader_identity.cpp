#include "cli/reader_identity.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <set>

#include "serial/net_link.h"
#include "serial/port_list.h"
#include "serial/port_url.h"

namespace veltrane::cli {

namespace {

// As long as an open may spend on its look-up.
constexpr std::chrono::seconds kLookUpLimit(3);

std::string LowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

}  // namespace

ReaderIdentifier::ReaderIdentifier(PortResolver resolver) : resolver_(std::move(resolver)) {}

ReaderIdentifier::~ReaderIdentifier() = default;

std::vector<std::string> ReaderIdentifier::NetKeys(const std::string& url) {
  const std::optional<PortUrl> parsed = ParsePortUrl(url);
  if (!parsed) return {"url:" + LowerCase(url)};
  // The scheme does not count: raw and RFC 2217, with TLS or without, to
  // one address and port are one device server's port. A host is looked up once, whatever the port.
  const std::string host = LowerCase(parsed->host);
  auto known = looked_up_.find(host);
  if (known == looked_up_.end()) {
    if (!socket_) socket_ = CreateNetSocket();
    std::vector<NetAddress> addresses;
    if (socket_->Usable() != 0 ||
        socket_->LookUp(parsed->host, parsed->port, NetClock::now() + kLookUpLimit, &addresses) != 0)
      addresses.clear();
    known = looked_up_.emplace(host, std::move(addresses)).first;
  }
  std::vector<std::string> keys;
  for (NetAddress a : known->second) {
    // The socket address holds the family, the port (after the family's two
    // bytes, on both systems) and the address.
    if (a.address.size() < 4) continue;
    a.address[2] = static_cast<uint8_t>(parsed->port >> 8);
    a.address[3] = static_cast<uint8_t>(parsed->port & 0xFF);
    keys.push_back("net:" + Hex(a.address));
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  if (keys.empty()) keys.push_back("host:" + host + ":" + std::to_string(parsed->port));
  return keys;
}

std::vector<std::string> ReaderIdentifier::Keys(const ReaderName& name) {
  if (!name.url.empty()) return NetKeys(name.url);
  const std::string path = resolver_ ? resolver_(name.number) : DevicePathForPort(name.number);
  // A COM alias to a device server's URL is that server's port.
  if (IsPortUrl(path)) return NetKeys(path);
  if (path.empty()) return {"com:" + std::to_string(name.number)};
  return {LocalDeviceKey(path)};
}

std::optional<std::pair<std::size_t, std::size_t>> ReaderIdentifier::FirstRepeat(
    const std::vector<ReaderName>& names) {
  std::map<std::string, std::size_t> owner;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::vector<std::string> keys = Keys(names[i]);
    for (const std::string& key : keys) {
      const auto it = owner.find(key);
      if (it != owner.end()) return std::make_pair(it->second, i);
    }
    for (const std::string& key : keys) owner.emplace(key, i);
  }
  return std::nullopt;
}

}  // namespace veltrane::cli
