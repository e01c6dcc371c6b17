// The relay's texts: code page 437 and UTF-8 both ways, the line of the fire
// as the channel reads it, the channel's lines as records of the fire, and
// the fire's own paced queue (the channel's is in sendqueue.cpp).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "doorkit/services.h"
#include "messaging/chatline.h"
#include "messaging/exchangefiles.h"
#include "messaging/recap.h"
#include "relay/relay.h"

namespace tarn::relay {

namespace {

constexpr std::string_view LINE_END = CHAT_LINE_END;
constexpr std::size_t RECORD_TEXT_MAX = TEXT_FIELD_SIZE - 1;
constexpr std::string_view CONTINUED = REMOTE_CONTINUED;
// A caller's row holds 80 columns; a record that filled all 80 would leave
// the cursor on the next row's edge, and some terminals add an empty row.
constexpr std::size_t ROW_COLUMNS = 79;
constexpr char REALNAME_HEAD[] = "Tarnwick relay: ";

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  return text.substr(start);
}

// Takes the colours out while the text is still code page 437, then converts the rest. The copy is
// needed because a string_view need not end in a zero.
std::string plain_utf8(std::string_view display) {
  return trimmed(cp437_to_utf8(plain_display_text(std::string(display).c_str())));
}

// A name (code page 437 already) as it may stand among colour words.
std::string shown_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) continue;
    // A delimiter in a name would open a colour description and take the text after it out of
    // sight.
    out += c == '`' ? '\'' : c;
  }
  return out;
}

// The columns a display text takes on the screen: colour descriptions
// between delimiters take none.
std::size_t columns_of(std::string_view display) {
  std::size_t count = 0;
  bool inside = false;
  for (char c : display) {
    // Either delimiter flips the state and takes no column itself: "Al : " after a colour
    // description counts 5. One byte is one column, so the text must be code page 437 by now.
    if (c == '`') {
      inside = !inside;
    } else if (!inside) {
      ++count;
    }
  }
  return count;
}

}  // namespace

std::string cp437_to_utf8(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) continue;
    if (byte < 0x80) {
      out += c;
    } else {
      out += odk::cp437_glyph_utf8(byte);
    }
  }
  return out;
}

std::string utf8_to_cp437(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const odk::Utf8Char c = odk::utf8_front(text);
    text.remove_prefix(c.length);
    if (c.state != odk::Utf8Char::State::ok) {
      out += '?';
    } else if (c.code == '\t') {
      out += ' ';
    } else if (c.code < 0x20 || c.code == 0x7F) {
      // controls go
    } else if (c.code == '`') {
      out += '\'';
    } else {
      out += odk::cp437_form(c.code);
    }
  }
  return out;
}

std::string fire_line_to_irc(const char *display) {
  if (display == nullptr) return "";
  const std::string_view line = display;
  std::string_view handle, said;
  if (split_chat_line(line, handle, said)) {
    const std::string text = plain_utf8(said);
    if (text.empty()) return "";
    return "<" + plain_utf8(handle) + "> " + text;
  }
  return plain_utf8(line);
}

// Fills records word by word: a word that does not fit closes the record and begins the next,
// after the indent. Runs of blanks fall away as the text is split, and a text without a word gives
// no record, not even the lead.
std::vector<std::string> fire_records(const std::string &lead, std::string_view text) {
  std::vector<std::string> records;
  std::vector<std::string_view> words;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (words.empty()) return records;
  std::string record = lead;
  std::size_t used = columns_of(lead);
  bool empty = true;
  // What the record still takes, in bytes and in the row's columns.
  const auto room = [&] {
    // Colour words cost bytes but no columns, so both limits are needed. With a 119-byte limit, a
    // lead of 40 bytes that shows 10 columns leaves the smaller of 119 - 2 - 40 = 77 and 79 - 10 =
    // 69, so 69.
    const std::size_t bytes = RECORD_TEXT_MAX - LINE_END.size() - record.size();
    const std::size_t row = ROW_COLUMNS > used ? ROW_COLUMNS - used : 0;
    return std::min(bytes, row);
  };
  const auto finish = [&] {
    records.push_back(record + std::string(LINE_END));
    record = std::string(CONTINUED);
    used = columns_of(CONTINUED);
    empty = true;
  };
  for (std::string_view word : words) {
    if (!empty && word.size() + 1 > room()) finish();
    if (!empty) {
      record += ' ';
      ++used;
    }
    // A word longer than a whole row is cut where the row ends.
    while (word.size() > room()) {
      // With room for 69, a word of 100 bytes gives 69 here and 31 to the next record. The loop
      // runs only while the word is longer than the room, so a rest is left for the append below.
      const std::size_t take = room();
      record += word.substr(0, take);
      word.remove_prefix(take);
      finish();
    }
    record += word;
    used += word.size();
    empty = false;
  }
  if (!empty) finish();
  return records;
}

std::string remote_lead(std::string_view name) {
  return REMOTE_LEAD_HEAD + shown_name(name) + REMOTE_LEAD_TAIL;
}
std::string remote_action_lead(std::string_view name) {
  return REMOTE_ACTION_HEAD + shown_name(name) + REMOTE_ACTION_TAIL;
}
std::string fire_notice(std::string_view text) {
  // One row: a longer text is cut at its last blank within the row.
  std::string shown = shown_name(utf8_to_cp437(text));
  if (shown.size() > ROW_COLUMNS) {
    // The search may land on index 79 itself, which still leaves 79 columns. A last blank before
    // index 39 would leave less than half the row filled, so the text is then cut at 79 regardless
    // of words.
    std::size_t cut = shown.rfind(' ', ROW_COLUMNS);
    if (cut == std::string::npos || cut < ROW_COLUMNS / 2) cut = ROW_COLUMNS;
    shown.resize(cut);
  }
  char record[TEXT_FIELD_SIZE];
  fit_text(record, sizeof record, "`Cyan`" + shown + std::string(LINE_END));
  return record;
}

std::string nick_attempt(const std::string &nick, int attempt, std::size_t max_length) {
  if (max_length == 0) max_length = 9;
  if (attempt <= 0) return nick.substr(0, max_length);
  // With "tarnwick" and a limit of 9, attempts 0, 1, 2 and 11 give "tarnwick", "tarnwick_",
  // "tarnwick1" and "tarnwic10": the nick is shortened to make room for the tail.
  const std::string tail = attempt == 1 ? "_" : std::to_string(attempt - 1);
  const std::size_t keep = max_length > tail.size() ? max_length - tail.size() : 1;
  return nick.substr(0, keep) + tail;
}

std::string realname_for(std::string_view board) {
  return REALNAME_HEAD + std::string(board);
}

std::string board_of_realname(std::string_view realname) {
  const std::string_view head = REALNAME_HEAD;
  if (realname.substr(0, head.size()) != head) return "";
  return trimmed(std::string(realname.substr(head.size())));
}

std::string arrival_text(std::string_view handle) {
  return std::string(handle) + " has sat down to chat!";
}
std::string departure_text(std::string_view handle) {
  return std::string(handle) + " has left the campfire!";
}

std::int64_t FairQueue::Bucket::at(std::uint64_t now, const Pace &pace) const {
  const auto full = static_cast<std::int64_t>(pace.burst * pace.interval_ms);
  if (!started) return credit;
  const std::int64_t earned = now > last ? static_cast<std::int64_t>(now - last) : 0;
  return std::min(credit + earned, full);
}

// The caller has checked that at() covers one interval. The credit must be settled before the time
// is overwritten, or what was earned since the last line would be lost.
void FairQueue::Bucket::spend(std::uint64_t now, const Pace &pace) {
  credit = at(now, pace) - static_cast<std::int64_t>(pace.interval_ms);
  last = now;
  started = true;
}

FairQueue::FairQueue(Pace each, Pace overall)
    : each_(each), overall_(overall), total_{static_cast<std::int64_t>(overall.burst * overall.interval_ms)} {
  // With a capacity of 0, push() would take lines from an empty queue.
  each_.capacity = std::max<std::size_t>(each_.capacity, 1);
  overall_.capacity = std::max<std::size_t>(overall_.capacity, 1);
}

std::size_t FairQueue::push(const std::string &speaker, std::vector<std::string> records) {
  auto found =
      std::find_if(speakers_.begin(), speakers_.end(), [&](const Speaker &s) { return s.name == speaker; });
  if (found == speakers_.end()) {
    speakers_.push_back({speaker, {}, Bucket{static_cast<std::int64_t>(each_.burst * each_.interval_ms)}});
    // push_back() invalidates a deque's iterators, so the new entry is looked up again.
    found = speakers_.end() - 1;
  }
  std::size_t dropped = 0;
  while (found->lines.size() >= each_.capacity) {
    found->lines.pop_front();
    --waiting_;
    ++dropped;
  }
  found->lines.push_back(std::move(records));
  ++waiting_;
  // Over the whole room: the speaker with the most waiting gives way.
  while (waiting_ > overall_.capacity) {
    // Some queue holds a line here, since more than one waits in all. Among equals the first is
    // taken, the speaker nearest his turn.
    auto most = std::max_element(speakers_.begin(), speakers_.end(), [](const Speaker &a, const Speaker &b) {
      return a.lines.size() < b.lines.size();
    });
    most->lines.pop_front();
    --waiting_;
    ++dropped;
  }
  return dropped;
}

bool FairQueue::pop(std::uint64_t now, std::vector<std::string> &records) {
  if (waiting_ == 0 || total_.at(now, overall_) < static_cast<std::int64_t>(overall_.interval_ms))
    return false;
  // Speakers passed over, with nothing waiting or still short of credit, keep their places; only
  // the one whose line goes moves to the back.
  for (std::size_t turn = 0; turn < speakers_.size(); ++turn) {
    Speaker &speaker = speakers_[turn];
    if (speaker.lines.empty() || speaker.bucket.at(now, each_) < static_cast<std::int64_t>(each_.interval_ms))
      continue;
    records = std::move(speaker.lines.front());
    speaker.lines.pop_front();
    --waiting_;
    speaker.bucket.spend(now, each_);
    total_.spend(now, overall_);
    // His turn is over: to the back of the round.
    Speaker moved = std::move(speaker);
    // The erase ends the life of the reference, so the entry had to be moved out first.
    speakers_.erase(speakers_.begin() + static_cast<std::ptrdiff_t>(turn));
    speakers_.push_back(std::move(moved));
    // Speakers who are quiet and whose pace is whole again are forgotten.
    std::erase_if(speakers_, [&](const Speaker &s) {
      // A speaker still short of his burst must stay, or coming back as new would give him a whole
      // one. With a whole bucket a new entry is no different.
      return s.lines.empty() &&
             s.bucket.at(now, each_) >= static_cast<std::int64_t>(each_.burst * each_.interval_ms);
    });
    return true;
  }
  return false;
}

std::uint64_t FairQueue::wait_ms(std::uint64_t now) const {
  const auto missing = [&](const Bucket &bucket, const Pace &pace) -> std::uint64_t {
    const std::int64_t gap = static_cast<std::int64_t>(pace.interval_ms) - bucket.at(now, pace);
    return gap > 0 ? static_cast<std::uint64_t>(gap) : 0;
  };
  std::uint64_t soonest = UINT64_MAX;
  for (const Speaker &speaker : speakers_) {
    if (!speaker.lines.empty()) soonest = std::min(soonest, missing(speaker.bucket, each_));
  }
  if (soonest == UINT64_MAX) return 0;
  // Both buckets must allow the line, so the longer wait counts: speakers short of 300 and 1200
  // ms, with the overall pace short of 500, give 500.
  return std::max(soonest, missing(total_, overall_));
}

std::vector<std::vector<std::string>> FairQueue::take_all() {
  std::vector<std::vector<std::string>> all;
  // Each pass takes one line from every speaker who has any. The loop ends only if the count
  // agrees with the queues, so whatever adds or removes a line must keep it in step.
  while (waiting_ > 0) {
    for (Speaker &speaker : speakers_) {
      if (speaker.lines.empty()) continue;
      all.push_back(std::move(speaker.lines.front()));
      speaker.lines.pop_front();
      --waiting_;
    }
  }
  speakers_.clear();
  return all;
}

AwayLines lines_while_away(std::uint32_t cursor, std::uint32_t first, std::uint32_t last,
                           std::int64_t away_for_s, std::int64_t window_s, std::size_t most) {
  AwayLines away;
  if (last == 0) return away;
  if (last < cursor) cursor = 0;  // the history was started afresh since: all of it is new
  if (last == cursor) return away;
  const std::size_t missed = last - cursor;
  const std::size_t held = first > cursor + 1 ? last - first + 1 : missed;
  // The age of single lines is not known here, so the whole absence is measured: longer than the
  // window and nothing is sent, exactly as long and lines still go.
  if (away_for_s > window_s) {
    away.untold = missed;
    return away;
  }
  away.send = std::min(held, most);
  away.send_from = last - static_cast<std::uint32_t>(away.send) + 1;
  away.untold = missed - away.send;
  if (away.send == 0) away.send_from = 0;
  return away;
}

std::string encode_position(std::uint32_t cursor, std::int64_t wall_s) {
  return std::to_string(cursor) + " " + std::to_string(wall_s) + "\n";
}

bool decode_position(std::string_view text, std::uint32_t &cursor, std::int64_t &wall_s) {
  const std::string copy(text.substr(0, 64));
  unsigned long number = 0;
  long long wall = 0;
  int used = 0;
  // %n does not count in the result, so 2 is a full match. The bound matters where unsigned long
  // is wider than the 32-bit cursor.
  if (std::sscanf(copy.c_str(), "%lu %lld%n", &number, &wall, &used) != 2 || number > 0xFFFFFFFFul)
    return false;
  if (copy.find_first_not_of(" \n", static_cast<std::size_t>(used)) != std::string::npos) return false;
  // The outputs are written only once the whole text has passed, so a failure leaves them as they
  // were.
  cursor = static_cast<std::uint32_t>(number);
  wall_s = wall;
  return true;
}

std::string private_reply(std::string_view text, std::string_view board, std::string_view channel,
                          const std::vector<std::string> &callers, std::size_t room, bool logged) {
  // Only the first 16 bytes are looked at, enough for either command with a few blanks round it: "
  // WHO " becomes "who".
  std::string word(text.substr(0, 16));
  while (!word.empty() && (word.back() == ' ' || word.back() == '\t')) word.pop_back();
  while (!word.empty() && (word.front() == ' ' || word.front() == '\t')) word.erase(0, 1);
  for (char &c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string reply;
  if (word == "who") {
    if (callers.empty()) {
      reply = "Nobody sits at the fire of " + std::string(board) + ".";
    } else {
      reply = "At the fire of " + std::string(board) + ":";
      std::size_t named = 0;
      for (const std::string &caller : callers) {
        // Room kept for the count of those left out.
        if (reply.size() + caller.size() + 2 + 16 > room) break;
        reply += (named == 0 ? " " : ", ") + caller;
        ++named;
      }
      if (named < callers.size()) reply += " and " + std::to_string(callers.size() - named) + " more";
      reply += ".";
    }
  } else if (word == "help") {
    reply =
        "I join the fire of " + std::string(board) + " to " + std::string(channel) +
        ": what is said there reaches its callers." +
        (logged ? " The sysop keeps a log of what is said at the fire, this channel's lines included." : "") +
        " To me: who (who sits at the fire), help.";
  } else {
    reply = "I relay " + std::string(channel) + " to the fire of " + std::string(board) +
            "; say it there. /msg me who, or help.";
  }
  if (reply.size() > room) {
    // The byte at the cut is the first to go. While it continues a UTF-8 character the cut moves
    // back: with room 10, a two-byte letter at indexes 9 and 10 is dropped whole and 9 bytes stay.
    std::size_t end = room;
    while (end > 0 && (static_cast<unsigned char>(reply[end]) & 0xC0) == 0x80) --end;
    reply.resize(end);
  }
  return reply;
}

}  // namespace tarn::relay
