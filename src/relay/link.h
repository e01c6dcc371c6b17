// The relay's one connection to its IRC server: TCP, with TLS through the
// system's OpenSSL when asked. The server's certificate is checked against the
// system's store (or the file the configuration names) and the server's name
// or address; a certificate that fails is refused and said why.
#pragma once

#include <string>
#include <string_view>

#include "config/relayconfig.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace tarn::relay {

class Link {
 public:
  Link() = default;
  ~Link() { close(); }
  Link(const Link &) = delete;
  Link &operator=(const Link &) = delete;

  // Connects (waiting at most `timeout_ms` for the connection and for the
  // TLS handshake each). False with the reason, certificate refusals named.
  bool open(const RelaySettings &settings, int timeout_ms, std::string &reason);
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Reads what has arrived without waiting, at most 64 KiB a call (the rest
  // stays for the next); false when the connection ended (the reason says how).
  bool read_available(std::string &out, std::string &reason);
  // Whether TLS holds bytes already read from the socket (poll would not say).
  bool buffered() const;
  // Writes all of `data`, waiting at most `timeout_ms` for room.
  bool write_all(std::string_view data, int timeout_ms, std::string &reason);
  void close();

 private:
  int fd_ = -1;
  SSL_CTX *context_ = nullptr;
  SSL *ssl_ = nullptr;
};

}  // namespace tarn::relay
