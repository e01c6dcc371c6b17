// Telnet: the codec on byte streams, and a session on a real socket pair.
#include "doorkit/input/telnet.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "doorkit/doorkit.h"

using namespace std::string_literals;

namespace {

constexpr char IAC = '\xFF';
const std::string kOffer =
    "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03\xFF\xFB\x00\xFF\xFD\x00\xFF\xFD\x1F"s;  // WILL ECHO ... DO NAWS

TEST(TelnetCodec, OffersEchoSuppressGoAheadBinaryAndWindowSize) {
  odk::TelnetCodec codec;
  codec.start();
  EXPECT_EQ(codec.take_outgoing(), kOffer);
  EXPECT_EQ(codec.take_outgoing(), "");
}

TEST(TelnetCodec, CommandsAndSubnegotiationsNeverReachTheData) {
  // Data mixed with a NOP, a terminal-type subnegotiation, an escaped 0xFF,
  // an offer of NAWS and an answer to our offer.
  const std::string wire =
      "ab\xFF\xF1"
      "c\xFF\xFA\x18\x00xterm\xFF\xF0"
      "d\xFF\xFF"
      "e\xFF\xFB\x1F"
      "f\xFF\xFD\x01g"s;
  const std::string data =
      "abcd\xFF"
      "efg"s;
  for (std::size_t split = 0; split <= wire.size(); ++split) {
    odk::TelnetCodec codec;
    std::string got = codec.receive(wire.substr(0, split));
    got += codec.receive(wire.substr(split));
    EXPECT_EQ(got, data) << "split at " << split;
  }
}

TEST(TelnetCodec, RefusesOptionsItDoesNotKnow) {
  odk::TelnetCodec codec;
  codec.receive("\xFF\xFB\x18"s);                     // WILL TERMINAL-TYPE
  EXPECT_EQ(codec.take_outgoing(), "\xFF\xFE\x18"s);  // DONT TERMINAL-TYPE
}

// The client's window size and its changes, split anywhere, with an IAC
// doubled inside the size (255 columns) and data around it; each size is
// taken once.
TEST(TelnetCodec, ReadsTheWindowSizeAndItsChanges) {
  const std::string wire =
      "a\xFF\xFB\x1F"                                // WILL NAWS
      "\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0"         // 80 x 24
      "b\xFF\xFA\x1F\x00\xFF\xFF\x00\x32\xFF\xF0"s;  // 255 x 50
  for (std::size_t split = 0; split <= wire.size(); ++split) {
    odk::TelnetCodec codec;
    codec.start();
    int rows = 0, cols = 0;
    std::string data = codec.receive(wire.substr(0, split));
    data += codec.receive(wire.substr(split));
    EXPECT_EQ(data, "ab") << "split at " << split;
    ASSERT_TRUE(codec.take_window_size(rows, cols)) << "split at " << split;
    EXPECT_EQ(rows, 50);
    EXPECT_EQ(cols, 255);
    EXPECT_FALSE(codec.take_window_size(rows, cols));
  }
  odk::TelnetCodec codec;
  codec.start();
  codec.receive("\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0"s);
  int rows = 0, cols = 0;
  ASSERT_TRUE(codec.take_window_size(rows, cols));
  EXPECT_EQ(rows, 24);
  EXPECT_EQ(cols, 80);
}

TEST(TelnetCodec, EscapesIacAndSendsCrNulUntilTheClientTakesBinary) {
  odk::TelnetCodec codec;
  codec.start();
  codec.take_outgoing();
  EXPECT_EQ(codec.encode("a\xFF"
                         "b\rc\r\n\r"s),
            "a\xFF\xFF"
            "b\r\0c\r\n\r\0"s);
  codec.receive("\xFF\xFD\x00"s);  // DO BINARY
  EXPECT_TRUE(codec.sending_binary());
  EXPECT_EQ(codec.encode("\r\xFF"s), "\r\xFF\xFF"s);
  codec.receive("\xFF\xFE\x00"s);  // DONT BINARY
  EXPECT_EQ(codec.encode("\r"), "\r\0"s);
}

// Reads from `fd` until `length` bytes came or the peer closed.
std::string read_bytes(int fd, std::size_t length) {
  std::string got;
  while (got.size() < length) {
    pollfd in{fd, POLLIN, 0};
    if (poll(&in, 1, 30000) <= 0) break;
    char buffer[256];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// A caller on a telnet socket: the kit negotiates, strips the caller's
// commands, and escapes its output.
TEST(TelnetSession, NegotiatesStripsAndEscapesOnASocket) {
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(sockets[0]);
    dup2(sockets[1], 0);
    dup2(sockets[1], 1);
    close(sockets[1]);
    od_settings.term_ansi = false;
    od_init();
    int key = od_get_key(true);
    if (od_settings.connection_kind != OdConnection::telnet) key = '!';
    od_putch(key);
    od_putch(0xFF);
    od_printf("\r.\r\n");
    od_exit(5, true);
  }
  close(sockets[1]);
  int caller = sockets[0];
  EXPECT_EQ(read_bytes(caller, kOffer.size()), kOffer);
  // A subnegotiation split around the key, as a slow network delivers it.
  const std::string first = "\xFF\xFA\x18\x00xt"s, second = "erm\xFF\xF0k"s;
  ASSERT_EQ(write(caller, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  usleep(20000);
  ASSERT_EQ(write(caller, second.data(), second.size()), static_cast<ssize_t>(second.size()));
  std::string sent = read_bytes(caller, 1 << 16);  // up to the hang-up
  EXPECT_EQ(sent, "k\xFF\xFF\r\0.\r\n"s);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);
  close(caller);
}

}  // namespace
