/*
 * Passes bytes between a client socket and the reader front. Without TLS they go straight through.
 * With TLS each received chunk is fed to the session, and any cipher the session produces is sent
 * to the socket straight away.
 */
#include "tools/reader-sim/client_link.h"

#include <errno.h>
#include <sys/socket.h>

#include <utility>

#include "tools/reader-sim/sim_io.h"

namespace veltrane {

ClientLink::ClientLink(int fd, std::shared_ptr<const TlsServerContext> tls) : fd_(fd) {
  if (tls) tls_.emplace(std::move(tls));
}

bool ClientLink::Receive(std::vector<uint8_t>* plain) {
  uint8_t buffer[512];
  const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
  // Nothing to read yet, or an interrupted call, is not a disconnect. A return of 0 means the
  // client closed.
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  if (n <= 0) return false;
  if (!tls_) {
    plain->insert(plain->end(), buffer, buffer + n);
    return true;
  }
  const bool going = tls_->Receive(buffer, static_cast<std::size_t>(n), plain);
  // The handshake's answers, or the alert that ends it.
  const bool sent = SendCipher();
  return going && sent;
}

bool ClientLink::Send(const std::vector<uint8_t>& plain) {
  if (!tls_) return SendAll(fd_, plain);
  if (!tls_->Send(plain.data(), plain.size())) return false;
  return SendCipher();
}

bool ClientLink::SendCipher() {
  const std::vector<uint8_t> cipher = tls_->TakeCipher();
  // Nothing waiting to be sent counts as success.
  return cipher.empty() || SendAll(fd_, cipher);
}

}  // namespace veltrane
