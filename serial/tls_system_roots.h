// The system's trust store, read into the library's store: the platform
// half of TlsTrust::systemRoots (tls_system_roots_posix.cpp,
// tls_system_roots_win32.cpp).
#pragma once

#include <openssl/types.h>

#include <string>

namespace veltrane {

// Adds the system's trusted root certificates to `store`. False, with why
// in Chinese in *error, when the system's store cannot be read.
bool AddSystemRoots(X509_STORE* store, std::string* error);

}  // namespace veltrane
