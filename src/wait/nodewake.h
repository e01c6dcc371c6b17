// The wake-up between this program's nodes: while a caller is in the module,
// his node holds a Unix datagram socket in the abstract namespace, named from
// the program directory's device and inode numbers and the node number, so
// that two boards on one machine never meet. A sender rings a node (one byte,
// never waiting) after it has appended to one of the node's inboxes and
// released the file. Callable from any layer; nothing here touches the files.
#pragma once

#include <string>

namespace tarn {

// The socket name (its first byte NUL: the abstract namespace) of node
// `node_number` of the board whose program directory is `directory`; empty
// when the directory cannot be looked at. The directory's identity is looked
// up once per process and directory name.
std::string wake_address(const std::string &directory, int node_number);

// One byte to the node's socket, without waiting. Every failure is ignored:
// nobody bound means the node is elsewhere, a full queue means a wake-up is
// already waiting there.
void ring_node(const std::string &directory, int node_number);

// Whether a socket is bound at the node's name: its program (or whatever
// holds the name) is alive on this machine. Nothing is sent and nobody
// wakes: a connect, which fails when nobody is bound. False also where the
// node's program runs on another machine of a network file system.
bool node_answers(const std::string &directory, int node_number);

// The receiving end, held by the node while its caller is in the module.
class WakeSocket {
 public:
  enum class Bound { yes, name_taken, failed };

  WakeSocket() = default;
  ~WakeSocket() { close(); }
  WakeSocket(const WakeSocket &) = delete;
  WakeSocket &operator=(const WakeSocket &) = delete;

  // Binds the node's name (closing any earlier binding first).
  Bound bind(const std::string &directory, int node_number);
  int fd() const { return fd_; }
  // Reads every waiting datagram; true when there was at least one.
  bool drain();
  void close();

 private:
  int fd_ = -1;
};

}  // namespace tarn
