/*
 * Separates telnet's commands from the caller's data, with libtelnet doing the parsing. receive()
 * hands over the socket's bytes, and on_event() runs inside telnet_recv(), sorting what was found
 * into data_, outgoing_, the binary flag and the window size. Negotiation bytes only gather in
 * outgoing_, so take_outgoing() has to follow start() and receive() for the client to see them.
 * encode() works without libtelnet and shares only sending_binary_ with the receiving side.
 */
#include "doorkit/input/telnet.h"

#include <libtelnet.h>

namespace odk {

namespace {

// The options we take part in; libtelnet answers the client's requests for
// them from this table and refuses every other option.
const telnet_telopt_t options[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

}  // namespace

// libtelnet hands `this` back to on_event() as user data, so the object must stay at one address
// for its whole life.
TelnetCodec::TelnetCodec() : telnet_(telnet_init(options, &TelnetCodec::on_event, 0, this)) {}

TelnetCodec::~TelnetCodec() {
  if (telnet_ != nullptr) telnet_free(telnet_);
}

void TelnetCodec::start() {
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
}

bool TelnetCodec::take_window_size(int &rows, int &cols) {
  // Without a new report rows and cols stay untouched; of two reports between calls only the later
  // one is seen.
  if (!window_new_) return false;
  window_new_ = false;
  rows = window_rows_;
  cols = window_cols_;
  return true;
}

std::string TelnetCodec::receive(std::string_view bytes) {
  data_.clear();
  if (!bytes.empty()) telnet_recv(telnet_, bytes.data(), bytes.size());
  std::string data;
  data.swap(data_);
  return data;
}

std::string TelnetCodec::encode(std::string_view data) const {
  std::string wire;
  wire.reserve(data.size() + 8);
  // Outside binary, A CR B goes out as A CR NUL B, while CR LF stays as it is. A CR that ends
  // `data` gets its NUL at once, since the next call's bytes are not known here.
  for (std::size_t i = 0; i < data.size(); ++i) {
    char c = data[i];
    wire.push_back(c);
    if (c == '\xFF') {
      wire.push_back('\xFF');
    } else if (c == '\r' && !sending_binary_ && (i + 1 == data.size() || data[i + 1] != '\n')) {
      wire.push_back('\0');  // NVT: a CR not starting CR LF is CR NUL
    }
  }
  return wire;
}

std::string TelnetCodec::take_outgoing() {
  std::string outgoing;
  outgoing.swap(outgoing_);
  return outgoing;
}

void TelnetCodec::on_event(telnet_t *, telnet_event_t *event, void *user_data) {
  auto *self = static_cast<TelnetCodec *>(user_data);
  switch (event->type) {
    case TELNET_EV_DATA:
      self->data_.append(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      self->outgoing_.append(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_DO:
      // Only the client's DO and DONT govern what we send; its WILL BINARY concerns its own bytes
      // and falls to the default.
      if (event->neg.telopt == TELNET_TELOPT_BINARY) self->sending_binary_ = true;
      break;
    case TELNET_EV_DONT:
      if (event->neg.telopt == TELNET_TELOPT_BINARY) self->sending_binary_ = false;
      break;
    case TELNET_EV_SUBNEGOTIATION:
      // NAWS: width and height, 16 bits each, high byte first (RFC 1073).
      if (event->sub.telopt == TELNET_TELOPT_NAWS && event->sub.size == 4) {
        const auto *b = reinterpret_cast<const unsigned char *>(event->sub.buffer);
        // The bytes 0, 80, 0, 24 give 80 columns and 24 rows.
        self->window_cols_ = b[0] << 8 | b[1];
        self->window_rows_ = b[2] << 8 | b[3];
        self->window_new_ = true;
      }
      break;
    case TELNET_EV_ERROR:
      self->protocol_error_ = true;
      break;
    default:
      break;  // commands, subnegotiations and warnings carry nothing for the caller's keys
  }
}

}  // namespace odk
