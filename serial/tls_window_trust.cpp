/*
 * Builds the window's TLS trust from the .pem files in the config folder's tls subfolder. Each
 * file is read in name order and must hold a certificate, or no context is made. The texts go to
 * TlsContext::Create, with the system roots left on.
 */
#include <cctype>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "serial/net_link.h"

namespace veltrane {

namespace {

// No CA file of a user's is larger; a bigger one is not read whole.
constexpr std::uintmax_t kMostPemBytes = 1024 * 1024;

bool EndsWithPem(const std::string& name) {
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  // Extensions are compared case-insensitively, so "CA.PEM" counts.
  std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return end == ".pem";
}

}  // namespace

std::shared_ptr<const TlsContext> WindowTlsContext(const std::string& configDir, std::string* error) {
  TlsTrust trust;
  if (!configDir.empty()) {
    const std::filesystem::path folder = std::filesystem::u8path(configDir) / "tls";
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    // A folder that is missing or cannot be listed sets ec and ends the loop, and the trust then
    // keeps only what was found so far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::filesystem::path& path = it->path();
      std::error_code fileEc;
      // An entry whose type cannot be read is skipped.
      if (EndsWithPem(path.filename().u8string()) && it->is_regular_file(fileEc)) files.push_back(path);
    }
    // Sorting fixes the order of caPem, whatever order the directory lists its entries in.
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& path : files) {
      std::error_code sizeEc;
      const std::uintmax_t size = std::filesystem::file_size(path, sizeEc);
      std::ifstream in(path, std::ios::binary);
      std::string text;
      // A size error, a file over 1 MiB or a failed open leaves text empty, so the check below
      // reports that file.
      if (!sizeEc && size <= kMostPemBytes && in) {
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      if (!PemHasCertificate(text)) {
        if (error) *error = u8"证书文件 " + path.u8string() + u8" 无法读取，或其中没有 PEM 格式的证书。";
        // A single bad file stops the whole context from being made.
        return nullptr;
      }
      trust.caPem.push_back(std::move(text));
    }
  }
  // An empty configDir leaves no CA texts, only the system store.
  return TlsContext::Create(trust, error);
}

}  // namespace veltrane
