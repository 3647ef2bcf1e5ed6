// The system's trust store on Linux: the library's own default locations,
// which Debian points at /etc/ssl/certs (ca-certificates), or where
// SSL_CERT_DIR / SSL_CERT_FILE say.
//
// The hashed directory is read lazily: a chain's issuer is looked up by its
// name's hash when a handshake needs it. The bundle file would be parsed
// whole (some 140 certificates, tens of milliseconds) before every run's
// first handshake, so it is read only where there is no such directory.

#include <sys/stat.h>

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdlib>

#include "serial/tls_system_roots.h"

namespace veltrane {

namespace {

const char* Setting(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0' ? value : fallback;
}

bool IsDirectory(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool AddSystemRoots(X509_STORE* store, std::string* error) {
  // A list of folders (SSL_CERT_DIR may hold several) is taken as it is.
  const char* dir = Setting(X509_get_default_cert_dir_env(), X509_get_default_cert_dir());
  const char* file = Setting(X509_get_default_cert_file_env(), X509_get_default_cert_file());
  bool added = false;
  if (IsDirectory(dir) || std::getenv(X509_get_default_cert_dir_env()) != nullptr) {
    X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
    added = lookup != nullptr && X509_LOOKUP_add_dir(lookup, dir, X509_FILETYPE_PEM) == 1;
  } else {
    X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_file());
    added = lookup != nullptr && X509_LOOKUP_load_file(lookup, file, X509_FILETYPE_PEM) == 1;
  }
  // A missing bundle is not an error: user-named CAs or a pin may still
  // verify the server. What the look-up left queued must not be taken for
  // a later handshake's failure.
  ERR_clear_error();
  if (added) return true;
  if (error) *error = u8"无法读取系统的受信任证书";
  return false;
}

}  // namespace veltrane
