// The TLS library as the program links it (Debian's on Linux, the static
// cross-built one on Windows): a verified handshake over memory with each
// protocol version the client accepts, and the system's trust store read
// into a fresh store of the library's.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>
#endif

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "serial/openssl_handles.h"
#include "serial/tls_system_roots.h"
#include "tests/support/tls_fixture.h"

namespace veltrane {
namespace {

using test::MemoryTlsServer;
using test::TlsCertificates;


const TlsCertificates& Certs() {
  static const TlsCertificates certs;
  return certs;
}

// A client of the library's own API over memory BIOs, trusting `caPem` and
// checking the server's address, as the network port does.
class MemoryClient {
 public:
  explicit MemoryClient(const std::string& caPem) : ctx_(SSL_CTX_new(TLS_client_method())) {
    SSL_CTX_set_min_proto_version(ctx_.get(), TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx_.get(), SSL_VERIFY_PEER, nullptr);
    BioPtr bio(BIO_new_mem_buf(caPem.data(), static_cast<int>(caPem.size())));
    X509Ptr ca(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    EXPECT_TRUE(ca);
    X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx_.get()), ca.get());
    ssl_.reset(SSL_new(ctx_.get()));
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_.get()), "127.0.0.1");
    in_ = BIO_new(BIO_s_mem());
    out_ = BIO_new(BIO_s_mem());
    BIO_set_mem_eof_return(in_, -1);  // empty is "wait for more", not the end
    SSL_set_bio(ssl_.get(), in_, out_);  // the session owns both from here
    SSL_set_connect_state(ssl_.get());
  }

  // Hands every byte across both ways until neither side moves; true when
  // the client finished its handshake.
  bool Handshake(MemoryTlsServer& server) {
    for (int round = 0; round < 20; ++round) {
      const int done = SSL_do_handshake(ssl_.get());
      // (Asked at once: moving bytes clears the BIOs' retry flags it reads.)
      const bool waiting = done != 1 && SSL_get_error(ssl_.get(), done) == SSL_ERROR_WANT_READ;
      std::vector<uint8_t> toServer(BIO_ctrl_pending(out_));
      if (!toServer.empty()) BIO_read(out_, toServer.data(), static_cast<int>(toServer.size()));
      server.Feed(toServer);
      server.Handshake();
      const std::vector<uint8_t> toClient = server.Take();
      if (!toClient.empty()) BIO_write(in_, toClient.data(), static_cast<int>(toClient.size()));
      if (done == 1 && toServer.empty() && toClient.empty()) return true;
      if (done != 1 && !waiting) return false;
    }
    return false;
  }

  SSL* ssl() const { return ssl_.get(); }

 private:
  SslCtxPtr ctx_;
  SslPtr ssl_;
  BIO* in_ = nullptr;
  BIO* out_ = nullptr;
};

struct VersionCase {
  const char* name;
  int serverMax;  // 0: the library's newest
  const char* version;
};
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class TlsLibraryHandshakeTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(TlsLibraryHandshakeTest, VerifiedHandshakeCarriesData) {
  MemoryTlsServer server(Certs().leaf(), GetParam().serverMax);
  MemoryClient client(Certs().caPem());
  ASSERT_TRUE(client.Handshake(server)) << ERR_error_string(ERR_get_error(), nullptr);
  EXPECT_EQ(SSL_get_verify_result(client.ssl()), X509_V_OK);
  EXPECT_STREQ(SSL_get_version(client.ssl()), GetParam().version);

  server.WritePlain("E8 72");
  const std::vector<uint8_t> cipher = server.Take();
  BIO_write(SSL_get_rbio(client.ssl()), cipher.data(), static_cast<int>(cipher.size()));
  char plain[16] = {};
  ASSERT_EQ(SSL_read(client.ssl(), plain, sizeof plain), 5);
  EXPECT_EQ(std::string(plain, 5), "E8 72");
}

TEST_P(TlsLibraryHandshakeTest, UntrustedCertificateIsRefused) {
  MemoryTlsServer server(Certs().selfSigned(), GetParam().serverMax);
  MemoryClient client(Certs().caPem());
  EXPECT_FALSE(client.Handshake(server));
  EXPECT_EQ(SSL_get_verify_result(client.ssl()), X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);
}

const VersionCase kVersions[] = {{"Tls12", TLS1_2_VERSION, "TLSv1.2"}, {"Newest", 0, "TLSv1.3"}};
INSTANTIATE_TEST_SUITE_P(Versions, TlsLibraryHandshakeTest, ::testing::ValuesIn(kVersions),
                         [](const auto& info) { return std::string(info.param.name); });

// The host's CA bundle, as Debian's ca-certificates installs it, to hold
// the system's store to (CMake names it: under Wine the same file through
// the drive that maps the host's root folder, which is where Wine fills the
// system's root store from). Empty when there is none (a real Windows
// machine).
std::vector<X509Ptr> HostBundle() {
  const char* path = VELTRANE_TEST_HOST_CA_BUNDLE;
  std::vector<X509Ptr> certs;
  BioPtr bio(BIO_new_file(path, "rb"));
  if (!bio) {
    ERR_clear_error();
    return certs;
  }
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) certs.emplace_back(cert);
  ERR_clear_error();  // the end of the file
  return certs;
}

// The library's verdict on `cert` alone against `store`.
int Verdict(X509_STORE* store, X509* cert) {
  X509StoreCtxPtr ctx(X509_STORE_CTX_new());
  X509_STORE_CTX_init(ctx.get(), store, cert, nullptr);
  X509_verify_cert(ctx.get());
  return X509_STORE_CTX_get_error(ctx.get());
}

TEST(SystemRootsTest, FreshStoreTakesTheSystemRoots) {
  X509StorePtr store(X509_STORE_new());
  std::string error;
  ASSERT_TRUE(AddSystemRoots(store.get(), &error)) << error;
  EXPECT_EQ(error, "");
  // Nothing left queued that a later handshake would take for its own.
  EXPECT_EQ(ERR_peek_error(), 0UL);
  // Reading them twice into the same store is no failure.
  EXPECT_TRUE(AddSystemRoots(store.get(), &error)) << error;
}

TEST(SystemRootsTest, RootsTheSystemTrustsVerify) {
  const std::vector<X509Ptr> bundle = HostBundle();
  if (bundle.empty()) GTEST_SKIP() << "no CA bundle of the host to compare with";
  X509StorePtr system(X509_STORE_new());
  std::string error;
  ASSERT_TRUE(AddSystemRoots(system.get(), &error)) << error;
  X509StorePtr empty(X509_STORE_new());
  int checked = 0;
  for (const X509Ptr& cert : bundle) {
    // Only roots valid today: the system may leave out the others.
    if (X509_cmp_current_time(X509_get0_notBefore(cert.get())) >= 0 ||
        X509_cmp_current_time(X509_get0_notAfter(cert.get())) <= 0) {
      continue;
    }
    char subject[256];
    X509_NAME_oneline(X509_get_subject_name(cert.get()), subject, sizeof subject);
    EXPECT_EQ(Verdict(system.get(), cert.get()), X509_V_OK) << subject;
    // Trusted because of the system's store, not of itself.
    EXPECT_EQ(Verdict(empty.get(), cert.get()), X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);
    if (++checked == 3) break;
  }
  EXPECT_EQ(checked, 3);
}

#ifdef _WIN32
// A root the system withdrew its trust from (the "Disallowed" store, where
// Windows and administrators put such certificates) is not taken, although
// it is still in "ROOT".
TEST(SystemRootsTest, ARootTheSystemWithdrewIsLeftOut) {
  const std::vector<X509Ptr> bundle = HostBundle();
  if (bundle.empty()) GTEST_SKIP() << "no CA bundle of the host to compare with";
  X509* root = nullptr;
  for (const X509Ptr& cert : bundle) {
    if (X509_cmp_current_time(X509_get0_notBefore(cert.get())) < 0 &&
        X509_cmp_current_time(X509_get0_notAfter(cert.get())) > 0) {
      root = cert.get();
      break;
    }
  }
  ASSERT_NE(root, nullptr);
  unsigned char* der = nullptr;
  const int length = i2d_X509(root, &der);
  ASSERT_GT(length, 0);
  const std::unique_ptr<unsigned char, void (*)(unsigned char*)> derOwner(der, [](unsigned char* p) { OPENSSL_free(p); });

  // Into the user's "Disallowed" store, and out again whatever the verdict.
  ASSERT_TRUE(CertAddEncodedCertificateToSystemStoreW(L"Disallowed", der, static_cast<DWORD>(length)));
  struct Withdrawal {
    const unsigned char* der;
    DWORD length;
    ~Withdrawal() {
      HCERTSTORE store = CertOpenSystemStoreW(0, L"Disallowed");
      if (store == nullptr) return;
      PCCERT_CONTEXT wanted = CertCreateCertificateContext(X509_ASN_ENCODING, der, length);
      if (wanted != nullptr) {
        PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr);
        if (found != nullptr) CertDeleteCertificateFromStore(found);  // frees `found`
        CertFreeCertificateContext(wanted);
      }
      CertCloseStore(store, 0);
    }
  } withdrawal{der, static_cast<DWORD>(length)};

  X509StorePtr system(X509_STORE_new());
  std::string error;
  ASSERT_TRUE(AddSystemRoots(system.get(), &error)) << error;
  EXPECT_EQ(Verdict(system.get(), root), X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);
}
#endif

}  // namespace
}  // namespace veltrane
