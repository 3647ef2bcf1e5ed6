#pragma once

#include <openssl/ssl.h>

namespace veltrane {

// Starts OpenSSL without reading the machine's configuration file
// (openssl.cnf, or whatever OPENSSL_CONF names). Its system_default section
// would otherwise be applied to every context we make: a cap on the protocol
// version, a cipher list, a verification mode, providers loaded into our
// process. Our TLS policy (TLS 1.2 or newer, the certificate verified) is set
// in code and must be the same on every machine. OpenSSL reads its
// configuration once per process, at its first initialisation, so this has to
// run before anything else of OpenSSL does; it is thread-safe and costs
// nothing after the first call, so every entry point calls it.
inline bool InitOpenSsl() { return OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1; }

}  // namespace veltrane
