// What a serial device server says in RFC 2217 mode, for tests that play
// one (with LoopbackServer). Header-only: its users link veltrane_serial.
#pragma once

#include "serial/telnet_codec.h"
#include "tests/support/loopback_server.h"

namespace veltrane::test {

// COM-PORT accepted and the line acknowledged as asked, all at once: a
// server need not wait for the client's settings to answer them.
inline Bytes ComPortWelcome() {
  using namespace telnet;
  Bytes out = {kIac, kDo, kComPort, kIac, kWill, kBinary, kIac, kWill, kEcho};
  const Bytes acks[] = {{kSetBaudRate, 0, 0, 0x96, 0}, {kSetDataSize, 8}, {kSetParity, 1}, {kSetStopSize, 1}};
  for (const Bytes& ack : acks) {
    for (const uint8_t b : {kIac, kSb, kComPort, static_cast<uint8_t>(ack[0] + kServerOffset)}) out.push_back(b);
    for (std::size_t i = 1; i < ack.size(); ++i) out.push_back(ack[i]);
    out.push_back(kIac);
    out.push_back(kSe);
  }
  return out;
}

// A server without COM-PORT: the line cannot be set.
inline Bytes ComPortRefusal() { return {telnet::kIac, telnet::kDont, telnet::kComPort}; }

}  // namespace veltrane::test
