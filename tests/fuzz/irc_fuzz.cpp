// The server's bytes in any pieces through the IRC parser, and every message
// that comes out built again as a line to send: a built line is refused
// (empty) or at most 512 bytes with one CR LF, at its end, and no NUL; the
// text helpers leave no control bytes behind.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "irc/irc.h"

using namespace tarn;

namespace {

void check_line(const std::string &line) {
  if (line.empty()) return;
  if (line.size() > irc::MAX_LINE_BYTES || line.size() < 2) std::abort();
  if (line.find("\r\n") != line.size() - 2 || line.find('\n') != line.size() - 1) std::abort();
  if (line.find('\0') != std::string::npos || line.find('\r') != line.size() - 2) std::abort();
  if (!irc::parse_line(std::string_view(line).substr(0, line.size() - 2))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  // Split where the first byte says, as the network might.
  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  irc::Parser parser;
  std::vector<irc::Message> messages;
  parser.feed(bytes.substr(0, cut), messages);
  parser.feed(bytes.substr(cut), messages);
  for (const irc::Message &message : messages) {
    if (message.command.empty()) std::abort();
    std::vector<std::string> middle(message.params.begin(),
                                    message.params.empty() ? message.params.end() : message.params.end() - 1);
    const std::string last = message.params.empty() ? std::string() : message.params.back();
    check_line(irc::build(message.command, middle, last));
    check_line(irc::build(message.command, middle));
    for (unsigned char c : irc::strip_formatting(last)) {
      if (c < 0x20 || c == 0x7F) std::abort();
    }
    (void)irc::names_entry_nick(last);
    (void)irc::valid_nick(message.nick);
  }
  return 0;
}
