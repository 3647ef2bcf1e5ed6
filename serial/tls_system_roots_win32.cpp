// The system's trust store on Windows: the certificates of the "ROOT"
// system store (the trusted root authorities, which also holds what Windows
// Update and group policy put there), copied into the library's store. Only
// ROOT: the "CA" store holds intermediate authorities, and whatever is in
// the library's store is taken as a trust anchor. A root that is also in the
// "Disallowed" store (where Windows and administrators put certificates they
// withdrew trust from) is left out, as Windows itself distrusts it.

#include <windows.h>
#include <wincrypt.h>

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

#include "serial/system_error_text.h"
#include "serial/openssl_handles.h"
#include "serial/tls_system_roots.h"

namespace veltrane {

namespace {

struct StoreCloser {
  void operator()(void* store) const { CertCloseStore(static_cast<HCERTSTORE>(store), 0); }
};
using StoreHandle = std::unique_ptr<void, StoreCloser>;

// Walks the store's certificates; the enumeration frees each context as it
// hands out the next, and this frees the last one when the walk stops early.
class CertWalk {
 public:
  explicit CertWalk(HCERTSTORE store) : store_(store) {}
  ~CertWalk() {
    if (current_) CertFreeCertificateContext(current_);
  }
  CertWalk(const CertWalk&) = delete;
  CertWalk& operator=(const CertWalk&) = delete;

  PCCERT_CONTEXT Next() {
    current_ = CertEnumCertificatesInStore(store_, current_);
    return current_;
  }

 private:
  HCERTSTORE store_;
  PCCERT_CONTEXT current_ = nullptr;
};

// Whether the store holds this very certificate (same encoding, byte for
// byte). Without a store nothing is withdrawn.
bool Holds(HCERTSTORE store, PCCERT_CONTEXT context) {
  if (store == nullptr) return false;
  PCCERT_CONTEXT found = CertFindCertificateInStore(store, context->dwCertEncodingType, 0,
                                                    CERT_FIND_EXISTING, context, nullptr);
  if (found == nullptr) return false;
  CertFreeCertificateContext(found);
  return true;
}

}  // namespace

bool AddSystemRoots(X509_STORE* store, std::string* error) {
  const StoreHandle roots(CertOpenSystemStoreW(0, L"ROOT"));
  if (!roots) {
    const int code = static_cast<int>(GetLastError());
    if (error) *error = u8"无法读取系统的受信任证书：" + SystemErrorText(code);
    return false;
  }
  // A system without the store (it is made on first use) withdraws nothing.
  const StoreHandle withdrawn(CertOpenSystemStoreW(0, L"Disallowed"));
  CertWalk walk(roots.get());
  while (PCCERT_CONTEXT context = walk.Next()) {
    if ((context->dwCertEncodingType & X509_ASN_ENCODING) == 0) continue;
    if (Holds(withdrawn.get(), context)) continue;
    const unsigned char* der = context->pbCertEncoded;
    const X509Ptr cert(d2i_X509(nullptr, &der, static_cast<long>(context->cbCertEncoded)));
    // One certificate the library cannot read (an odd algorithm, a damaged
    // entry) costs only itself; adding one that is there already is no
    // failure either.
    if (cert) X509_STORE_add_cert(store, cert.get());
  }
  // What the skipped ones left queued must not be taken for a later
  // handshake's failure.
  ERR_clear_error();
  return true;
}

}  // namespace veltrane
