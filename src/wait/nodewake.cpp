// The wake-up socket of a node. A datagram carries no news by itself: the
// receiver only learns that one of its inboxes may hold something and looks
// at the files, which stay the one place where anything is delivered. So a
// lost or extra datagram costs at most a look (or the wait until the next
// one), and the files, their names and their records stay exactly as other
// programs of the family know them.
#include "wait/nodewake.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace tarn {

namespace {

struct DirectoryIdentity {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
};

// A directory's device and inode, looked up once per process: a sender rings
// nodes many times a second, and a board's directory does not move under a
// running visit.
const DirectoryIdentity &identity_of(const std::string &directory) {
  static std::unordered_map<std::string, DirectoryIdentity> known;
  DirectoryIdentity &entry = known[directory];
  if (!entry.known) {
    struct stat status {};
    if (::stat(directory.empty() ? "." : directory.c_str(), &status) == 0) {
      entry.known = true;
      entry.device = status.st_dev;
      entry.inode = status.st_ino;
    }
  }
  return entry;
}

socklen_t fill_address(const std::string &name, sockaddr_un &address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::size_t length = std::min(name.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, name.data(), length);
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
}

int sender_socket() {
  static int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  return fd;
}

}  // namespace

std::string wake_address(const std::string &directory, int node_number) {
  const DirectoryIdentity &identity = identity_of(directory);
  if (!identity.known || node_number < 1) return {};
  char name[80];
  const int length = std::snprintf(name, sizeof name, "%ctarnwick/%llx/%llx/%d", '\0',
                                   static_cast<unsigned long long>(identity.device),
                                   static_cast<unsigned long long>(identity.inode), node_number);
  return std::string(name, static_cast<std::size_t>(length));
}

void ring_node(const std::string &directory, int node_number) {
  const std::string name = wake_address(directory, node_number);
  const int fd = sender_socket();
  if (name.empty() || fd < 0) return;
  sockaddr_un address;
  const socklen_t length = fill_address(name, address);
  const char byte = 'w';
  // Ignored on purpose: ECONNREFUSED (nobody bound), EAGAIN (queue full).
  (void)::sendto(fd, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&address),
                 length);
}

bool node_answers(const std::string &directory, int node_number) {
  // A socket of its own: a datagram socket may be connected again and again,
  // and the rings go out unconnected through the other.
  static const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const std::string name = wake_address(directory, node_number);
  if (name.empty() || fd < 0) return false;
  sockaddr_un address;
  const socklen_t length = fill_address(name, address);
  return ::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0;
}

WakeSocket::Bound WakeSocket::bind(const std::string &directory, int node_number) {
  close();
  const std::string name = wake_address(directory, node_number);
  if (name.empty()) return Bound::failed;
  fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) return Bound::failed;
  sockaddr_un address;
  const socklen_t length = fill_address(name, address);
  if (::bind(fd_, reinterpret_cast<const sockaddr *>(&address), length) != 0) {
    const int error = errno;
    close();
    return error == EADDRINUSE ? Bound::name_taken : Bound::failed;
  }
  return Bound::yes;
}

bool WakeSocket::drain() {
  if (fd_ < 0) return false;
  bool any = false;
  char bytes[64];
  while (::recv(fd_, bytes, sizeof bytes, MSG_DONTWAIT) >= 0) any = true;
  return any;
}

void WakeSocket::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace tarn
