// The TLS trust the user names to the command-line tool: a CA file
// (--tls-ca, "tls_ca" in a site file) and a pinned fingerprint (--tls-pin,
// "tls_pin"), checked before any reader is contacted.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "serial/tls_stage.h"

namespace veltrane::cli {

// What a pin must look like, for the refusal of one that does not.
extern const char kTlsPinFormText[];

// The CA file's PEM text; nullopt with why not in *cause (Chinese, naming
// the file): unreadable, too large, or without a certificate.
std::optional<std::string> ReadTlsCaFile(const std::string& path, std::string* cause);

// The trust from a CA file and a pin as given (either may be absent);
// null when neither is (the system's trust store alone). On a fault,
// null with the cause in *error, naming the option (`caName`, `pinName`).
bool MakeTlsTrust(const std::optional<std::string>& caFile, const std::optional<std::string>& pin,
                  const std::string& caName, const std::string& pinName, std::shared_ptr<const TlsTrust>* trust,
                  std::string* error);

}  // namespace veltrane::cli
