// The system's trust store on Linux: the library's own default locations,
// which Debian points at /etc/ssl/certs (ca-certificates).

#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include "serial/tls_system_roots.h"

namespace veltrane {

bool AddSystemRoots(X509_STORE* store, std::string* error) {
  const int added = X509_STORE_set_default_paths(store);
  // A missing bundle is not an error: user-named CAs or a pin may still
  // verify the server. What the look-up left queued must not be taken for
  // a later handshake's failure.
  ERR_clear_error();
  if (added == 1) return true;
  if (error) *error = u8"无法读取系统的受信任证书";
  return false;
}

}  // namespace veltrane
