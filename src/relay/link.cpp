/*
 * Carries bytes to and from one server over a non-blocking TCP socket, plain or inside TLS, using
 * poll to wait for the socket. Opening runs from name lookup through connecting to the TLS
 * handshake with its certificate checks, and a failed step closes what was made and leaves a
 * reason. Reading and writing choose TLS or plain calls by whether the SSL object exists, so it
 * must live and die with the descriptor. Once a read or write returns false, the relay treats the
 * connection as lost.
 */
#include "relay/link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace tarn::relay {

namespace {

std::string openssl_error() {
  const unsigned long code = ERR_get_error();
  if (code == 0) return "unknown TLS error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return text;
}

// True also when poll reports an error or a hang-up, so the caller must go on to learn the
// outcome. A timeout, a signal and a failed poll all give false.
bool wait_for(int fd, short events, int timeout_ms) {
  pollfd entry{fd, events, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) return false;  // a signal: the caller looks at why
    return ready > 0;
  }
}

// One address after another until one answers within the time.
int connect_tcp(const std::string &host, int port, int timeout_ms, std::string &reason) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  const std::string service = std::to_string(port);
  const int error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (error != 0) {
    reason = "cannot find " + host + ": " + gai_strerror(error);
    return -1;
  }
  int fd = -1;
  // Each failed address overwrites this, so the last failure is the one told. It is set on success
  // too: callers go by the descriptor, not by this text.
  reason = "no address of " + host + " to connect to";
  for (addrinfo *address = found; address != nullptr; address = address->ai_next) {
    // Non-blocking from the start, so that poll can bound the connect. The socket stays that way,
    // which read_available needs to stop when nothing is left.
    fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                  address->ai_protocol);
    if (fd < 0) {
      reason = std::string("socket: ") + std::strerror(errno);
      continue;
    }
    int result = ::connect(fd, address->ai_addr, address->ai_addrlen);
    if (result != 0 && errno == EINPROGRESS) {
      // The time is for each address: with 15000 ms, three silent addresses take up to 45 seconds.
      if (wait_for(fd, POLLOUT, timeout_ms)) {
        // Writable means only that the attempt has ended; SO_ERROR tells how. It goes into errno
        // for the message below.
        int so_error = 0;
        socklen_t length = sizeof so_error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &length);
        errno = so_error;
        result = so_error == 0 ? 0 : -1;
      } else {
        errno = ETIMEDOUT;
      }
    }
    if (result == 0) break;
    reason = "cannot connect to " + host + " port " + service + ": " + std::strerror(errno);
    ::close(fd);
    fd = -1;
  }
  ::freeaddrinfo(found);
  if (fd >= 0) {
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  return fd;
}

}  // namespace

bool Link::open(const RelaySettings &settings, int timeout_ms, std::string &reason) {
  close();
  fd_ = connect_tcp(settings.server, settings.port, timeout_ms, reason);
  if (fd_ < 0) return false;
  if (!settings.tls) return true;

  context_ = SSL_CTX_new(TLS_client_method());
  if (context_ == nullptr) {
    reason = "TLS: " + openssl_error();
    close();
    return false;
  }
  SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
  SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
  // A named file replaces the system's store; it does not add to it.
  const bool trusted = settings.ca_file.empty()
                           ? SSL_CTX_set_default_verify_paths(context_) == 1
                           : SSL_CTX_load_verify_locations(context_, settings.ca_file.c_str(), nullptr) == 1;
  if (!trusted) {
    reason = settings.ca_file.empty()
                 ? "TLS: the system's certificates cannot be read: " + openssl_error()
                 : "TLS: the certificates in " + settings.ca_file + " cannot be read: " + openssl_error();
    close();
    return false;
  }
  ssl_ = SSL_new(context_);
  SSL_set_mode(ssl_, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // The certificate must name the server as the configuration does: a host
  // name, or an address written as one.
  in6_addr address6{};
  in_addr address4{};
  const bool literal = ::inet_pton(AF_INET, settings.server.c_str(), &address4) == 1 ||
                       ::inet_pton(AF_INET6, settings.server.c_str(), &address6) == 1;
  X509_VERIFY_PARAM *param = SSL_get0_param(ssl_);
  if (literal) {
    // An address is matched against the certificate's IP entries. No server name is sent, since
    // that TLS extension carries host names only.
    X509_VERIFY_PARAM_set1_ip_asc(param, settings.server.c_str());
  } else {
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    SSL_set1_host(ssl_, settings.server.c_str());
    SSL_set_tlsext_host_name(ssl_, settings.server.c_str());
  }
  // The SSL object borrows the descriptor and leaves it open when freed, so close() closes it
  // separately.
  SSL_set_fd(ssl_, fd_);
  // One deadline for all rounds of the handshake, begun after TCP connected: of 15000 ms, a round
  // ending after 4000 leaves 11000 for the next wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const int result = SSL_connect(ssl_);
    if (result == 1) break;
    const int error = SSL_get_error(ssl_, result);
    const int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count());
    if ((error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) && left > 0 &&
        wait_for(fd_, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, left)) {
      continue;
    }
    // Asked first, because a refused certificate also shows up as a failed handshake. If no
    // certificate was judged this is X509_V_OK and the other reasons apply. It must precede
    // close(), which frees the object.
    const long verified = SSL_get_verify_result(ssl_);
    if (verified != X509_V_OK) {
      reason = "TLS: the certificate of " + settings.server +
               " is refused: " + X509_verify_cert_error_string(verified);
    } else if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      reason = "TLS: no handshake with " + settings.server + " in time";
    } else {
      reason = "TLS handshake with " + settings.server + " failed: " + openssl_error();
    }
    close();
    return false;
  }
  return true;
}

// OpenSSL decrypts whole records, so bytes may wait here while poll on the socket stays silent.
// Relay::run polls without waiting when this is true.
bool Link::buffered() const {
  return ssl_ != nullptr && SSL_pending(ssl_) > 0;
}

// Bytes that came before the end are in `out` even when this returns false; Relay::run handles
// them before it drops the link.
bool Link::read_available(std::string &out, std::string &reason) {
  char buffer[16384];
  // A pass takes at most this much: a server that sends without end (or
  // faster than the relay reads) is read a piece at a time, never whole.
  constexpr std::size_t MOST_PER_PASS = 4 * sizeof buffer;
  while (out.size() < MOST_PER_PASS) {
    if (ssl_ != nullptr) {
      // SSL_get_error also looks at the thread's error queue, where a stale entry would turn
      // "nothing yet" into a failure.
      ERR_clear_error();
      const int got = SSL_read(ssl_, buffer, sizeof buffer);
      if (got > 0) {
        out.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      const int error = SSL_get_error(ssl_, got);
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return true;
      reason = error == SSL_ERROR_ZERO_RETURN ? "the server closed the connection"
               : error == SSL_ERROR_SYSCALL && errno != 0
                   ? std::string("connection lost: ") + std::strerror(errno)
               : error == SSL_ERROR_SYSCALL ? "the server closed the connection"
                                            : "TLS: " + openssl_error();
      return false;
    }
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got > 0) {
      out.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (got < 0 && errno == EINTR) continue;
    reason = got == 0 ? "the server closed the connection"
                      : std::string("connection lost: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// The time bounds each wait for room, not the whole call. After false, part of `data` may already
// be sent, so Relay::send_now drops the link instead of trying again.
bool Link::write_all(std::string_view data, int timeout_ms, std::string &reason) {
  while (!data.empty()) {
    if (ssl_ != nullptr) {
      ERR_clear_error();
      const int put = SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
      if (put > 0) {
        data.remove_prefix(static_cast<std::size_t>(put));
        continue;
      }
      const int error = SSL_get_error(ssl_, put);
      if ((error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) &&
          wait_for(fd_, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, timeout_ms)) {
        continue;
      }
      reason = "sending failed: " +
               (error == SSL_ERROR_SYSCALL ? std::string(std::strerror(errno)) : openssl_error());
      return false;
    }
    // A closed peer gives EPIPE here instead of SIGPIPE. SSL_write takes no such flag, so the TLS
    // path relies on TarnRelay ignoring the signal.
    const ssize_t put = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (put > 0) {
      data.remove_prefix(static_cast<std::size_t>(put));
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd_, POLLOUT, timeout_ms)) continue;
    reason = std::string("sending failed: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// Works on a link that is half opened or already closed, as open() and the destructor need. The
// TLS goodbye goes out while the descriptor is still open.
void Link::close() {
  if (ssl_ != nullptr) {
    SSL_shutdown(ssl_);
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  if (context_ != nullptr) {
    SSL_CTX_free(context_);
    context_ = nullptr;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace tarn::relay
