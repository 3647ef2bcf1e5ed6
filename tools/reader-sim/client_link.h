// One client's connection to a simulated reader's TCP port, plain or inside
// a TLS session, for both TCP fronts. It does not own the socket.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tools/reader-sim/tls_server.h"

namespace veltrane {

class ClientLink {
 public:
  // `tls` null: plain bytes.
  ClientLink(int fd, std::shared_ptr<const TlsServerContext> tls);

  // Takes what the socket holds now, without waiting; what it carries for
  // the reader is appended to *plain. False once the client is gone or its
  // TLS session has failed (a handshake it did not finish, a record that is
  // none): the front then drops this connection alone.
  bool Receive(std::vector<uint8_t>* plain);
  // Bytes for the client; in TLS held until the handshake is done. False
  // once the client is gone.
  bool Send(const std::vector<uint8_t>& plain);

 private:
  bool SendCipher();

  int fd_;
  std::optional<TlsServerSession> tls_;
};

}  // namespace veltrane
