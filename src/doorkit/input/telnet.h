// The telnet side of a socket connection, a layer-1 codec: received bytes in,
// the caller's data bytes out with every command and subnegotiation removed;
// data out with 0xFF doubled and CR made CR NUL while the client has not agreed
// to binary. No I/O: what must be sent (negotiation, replies) is collected for
// the connection to write. Parsing is libtelnet's.
#pragma once

#include <string>
#include <string_view>

struct telnet_t;
union telnet_event_t;

namespace odk {

class TelnetCodec {
 public:
  TelnetCodec();
  ~TelnetCodec();
  TelnetCodec(const TelnetCodec &) = delete;
  TelnetCodec &operator=(const TelnetCodec &) = delete;

  // Our opening offer: WILL ECHO, WILL SGA, DO SGA, WILL BINARY, DO BINARY,
  // DO NAWS (the client's window size, and each change of it).
  void start();
  // Bytes from the socket; returns the data among them.
  std::string receive(std::string_view bytes);
  // Caller data to send, escaped for the wire.
  std::string encode(std::string_view data) const;
  // Negotiation bytes waiting to be written.
  std::string take_outgoing();
  // The client agreed that we send binary (DO BINARY): CR goes out as it is.
  bool sending_binary() const { return sending_binary_; }
  bool protocol_error() const { return protocol_error_; }
  // The window size the client last reported (NAWS): true once, when a size
  // arrived since the last call. A zero is a size the client does not know.
  bool take_window_size(int &rows, int &cols);

 private:
  static void on_event(telnet_t *telnet, telnet_event_t *event, void *user_data);

  telnet_t *telnet_ = nullptr;
  std::string data_;
  std::string outgoing_;
  bool sending_binary_ = false;
  bool protocol_error_ = false;
  int window_rows_ = 0;
  int window_cols_ = 0;
  bool window_new_ = false;
};

}  // namespace odk
