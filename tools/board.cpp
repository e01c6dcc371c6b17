// Sample boards from a description: parsing the INI-like text and laying the
// files out. Files are written through the shared-file layer so that a board
// can be changed under running nodes (the host simulator writes INFO files).
#include "board.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

#include "lorddata/player.h"
#include "lorddata/playerlist.h"
#include "sharefile/sharefile.h"
#include "state/state.h"

namespace tarn::board {

namespace {

// Blanks inside the text stay. Counting '\r' as a blank lets a description with CRLF line ends
// parse like one with plain '\n'. Text made up of blanks alone gives an empty string.
std::string trim(const std::string &text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// tolower is undefined for a negative char other than EOF, so each char goes through unsigned char
// first.
std::string lower(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Accepts a decimal number only if it fills the whole text: "12" passes, "12x" fails because end
// stops at 'x'. A number too big for long also fails, through errno.
bool parse_int(const std::string &text, long &value) {
  // Without this test an empty text would pass as 0: strtol would leave end at the terminator and
  // errno at 0.
  if (text.empty()) return false;
  char *end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old error would make a
  // good number fail.
  errno = 0;
  value = std::strtol(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0';
}

// Case is ignored. A word outside the two lists returns false and leaves value as it was.
bool parse_bool(const std::string &text, bool &value) {
  const std::string word = lower(text);
  if (word == "yes" || word == "true" || word == "1" || word == "on") {
    value = true;
    return true;
  }
  if (word == "no" || word == "false" || word == "0" || word == "off") {
    value = false;
    return true;
  }
  return false;
}

// Fills the whole field, so no old bytes stay behind the text in a record. Text too long for the
// field is cut to size - 1 bytes, which keeps the last byte zero: "Stick" in a 5-byte field
// becomes "Stic".
void set_text(char *field, std::size_t size, const std::string &text) {
  std::memset(field, 0, size);
  std::strncpy(field, text.c_str(), size - 1);
}

// A directory that already exists counts as success, so a board can be laid out again over an
// earlier one. The parent is not created, so callers must go from the outside in.
bool make_directory(const std::string &path) {
  return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

// Writes a whole file, exclusively, replacing what was there.
bool write_file(const std::string &path, const std::string &bytes, bool text) {
  char mode[4];
  std::strcpy(mode, text ? "wt" : "wb");
  StreamPtr file = myopen(path.c_str(), mode, SH_DENYRW);
  // A failed open gives a null stream and so false, before any write is tried.
  return file && file->write(bytes);
}

// Setters for the keys of a [player] or [npc] section.
using Setter = std::function<bool(Character &, const std::string &)>;

// Builds a setter that remembers which field of the record to fill. The range is checked before
// the cast because a value such as 40000 would otherwise be stored as a different number.
Setter number16(std::int16_t PlayerRecord::*field) {
  return [field](Character &c, const std::string &v) {
    long n;
    if (!parse_int(v, n) || n < -32768 || n > 32767) return false;
    c.record.*field = static_cast<std::int16_t>(n);
    return true;
  };
}
Setter number32(std::int32_t PlayerRecord::*field) {
  return [field](Character &c, const std::string &v) {
    long n;
    if (!parse_int(v, n)) return false;
    c.record.*field = static_cast<std::int32_t>(n);
    return true;
  };
}
// Takes a number from 0 to 255 or a yes/no word, so the same setter serves skills and flags. "yes"
// stores 1; "300" is out of range as a number, is no word parse_bool knows, and is refused.
Setter byte(std::uint8_t PlayerRecord::*field) {
  return [field](Character &c, const std::string &v) {
    long n;
    bool b;
    if (parse_int(v, n) && n >= 0 && n <= 255) {
      c.record.*field = static_cast<std::uint8_t>(n);
      return true;
    }
    if (!parse_bool(v, b)) return false;
    c.record.*field = b ? 1 : 0;
    return true;
  };
}
template <std::size_t N>
Setter text(char (PlayerRecord::*field)[N]) {
  return [field](Character &c, const std::string &v) {
    // N is the size of the field's array, with one byte kept for the terminator. Longer text is
    // refused here, so a description gets an error instead of a silently shortened name.
    if (v.size() > N - 1) return false;
    set_text(c.record.*field, N, v);
    return true;
  };
}

// The table is built on the first call and shared after that. Its keys must be lower case, because
// parse_description lowers a key before looking it up. "account" is not here: parse_description
// handles it itself.
const std::map<std::string, Setter> &character_keys() {
  static const std::map<std::string, Setter> keys = {
      {"name", text(&PlayerRecord::name)},
      {"real_name", text(&PlayerRecord::real_name)},
      {"weapon", text(&PlayerRecord::weapon)},
      {"armour", text(&PlayerRecord::armour)},
      {"hit_points", number16(&PlayerRecord::hit_points)},
      {"hit_max", number16(&PlayerRecord::hit_max)},
      {"weapon_number", number16(&PlayerRecord::weapon_number)},
      {"armour_number", number16(&PlayerRecord::armour_number)},
      {"forest_fights", number16(&PlayerRecord::forest_fights)},
      {"player_fights", number16(&PlayerRecord::player_fights)},
      {"gold", number32(&PlayerRecord::gold)},
      {"bank", number32(&PlayerRecord::bank)},
      {"defence", number16(&PlayerRecord::defence)},
      {"strength", number16(&PlayerRecord::strength)},
      {"charm", number16(&PlayerRecord::charm)},
      {"level", number16(&PlayerRecord::level)},
      {"gems", number16(&PlayerRecord::gems)},
      {"experience", number32(&PlayerRecord::experience)},
      {"lays", number16(&PlayerRecord::lays)},
      {"day_stamp", number16(&PlayerRecord::day_stamp)},
      {"horse", number16(&PlayerRecord::horse)},
      {"married_to", number16(&PlayerRecord::married_to)},
      {"kids", number16(&PlayerRecord::kids)},
      {"wins", number16(&PlayerRecord::wins)},
      {"kills", number16(&PlayerRecord::kills)},
      {"dead", byte(&PlayerRecord::dead)},
      {"online", byte(&PlayerRecord::on_now)},
      {"knight_skill", byte(&PlayerRecord::knight_skill)},
      {"mystic_skill", byte(&PlayerRecord::mystic_skill)},
      {"thief_skill", byte(&PlayerRecord::thief_skill)},
      {"resurrections", number16(&PlayerRecord::resurrections)},
      {"sex",
       [](Character &c, const std::string &v) {
         const std::string word = lower(v);
         // Checking both words first means a misspelt value is an error instead of falling through
         // to 0.
         if (word != "male" && word != "female") return false;
         c.record.sex = word == "female" ? 1 : 0;
         return true;
       }},
      {"class",
       [](Character &c, const std::string &v) {
         const std::string word = lower(v);
         if (word == "knight")
           c.record.class_ = 1;
         else if (word == "mage")
           c.record.class_ = 2;
         else if (word == "thief")
           c.record.class_ = 3;
         else
           return false;
         return true;
       }},
      {"says",
       [](Character &c, const std::string &v) {
         // The line goes into the extension part of the record, and write_extension_file writes
         // that part only for a character whose extension flag is set.
         if (v.size() > 79) return false;
         set_text(c.record.ext_lines[0], sizeof c.record.ext_lines[0], v);
         return true;
       }},
      {"extension", [](Character &c, const std::string &v) { return parse_bool(v, c.extension); }},
      {"deleted",
       [](Character &c, const std::string &v) {
         bool deleted;
         if (!parse_bool(v, deleted)) return false;
         // A deleted record is marked by the name "X", as the gaps in by_account are. plain_name
         // keeps its value, so an [info] section can still find the player by it. A name key
         // further down the section would overwrite the mark.
         if (deleted) set_text(c.record.name, sizeof c.record.name, "X");
         return true;
       }},
  };
  return keys;
}

// Stores one key of an [info] section. game and player are kept as plain text here; lay_out
// matches them later, when the whole description has been read. An unknown key or a bad value
// returns false.
bool set_info(Info &info, const std::string &key, const std::string &value) {
  long n;
  bool b;
  InfoOptions &o = info.options;
  if (key == "node") {
    // The node stays text because it becomes the ending of the file name: "007" gives INFO.007,
    // not INFO.7. One to four digits are allowed.
    if (value.empty() || value.size() > 4 || value.find_first_not_of("0123456789") != std::string::npos)
      return false;
    info.node = value;
  } else if (key == "game") {
    info.game = value;
  } else if (key == "account") {
    // Negative numbers are refused because lay_out takes a negative account to mean that the
    // player is looked up by name.
    if (!parse_int(value, n) || n < 0) return false;
    info.account = static_cast<int>(n);
  } else if (key == "player") {
    info.player = value;
  } else if (key == "time_left") {
    if (!parse_int(value, n)) return false;
    o.time_left = static_cast<int>(n);
  } else if (key == "terminal") {
    // One word sets both the level and the RIP flag, so the two cannot disagree whatever an
    // earlier terminal key chose.
    const std::string word = lower(value);
    if (word == "ascii")
      o.terminal_level = 1, o.rip = false;
    else if (word == "ansi")
      o.terminal_level = 3, o.rip = false;
    else if (word == "rip")
      o.terminal_level = 5, o.rip = true;
    else
      return false;
  } else if (key == "fairy") {
    if (!parse_bool(value, b)) return false;
    o.fairy = b;
  } else if (key == "clean_mode") {
    if (!parse_bool(value, b)) return false;
    o.clean_mode = b;
  } else if (key == "handle") {
    o.handle = value;
  } else if (key == "first_name") {
    o.first_name = value;
  } else if (key == "last_name") {
    o.last_name = value;
  } else if (key == "port") {
    if (value.size() != 1 || value[0] < '0' || value[0] > '9') return false;
    o.port_digit = value[0];
  } else if (key == "rate_a" || key == "rate_b") {
    if (!parse_int(value, n)) return false;
    (key == "rate_a" ? o.rate_a : o.rate_b) = n;
  } else if (key == "line13") {
    o.line13 = value;
  } else {
    return false;
  }
  return true;
}

// Stores one key of the [board] section. Where "none" is allowed, it drops the line from the
// configuration file and leaves the number itself alone.
bool set_board(Description &d, const std::string &key, const std::string &value) {
  long n;
  if (key == "nodes") {
    // The assignment yields false and the '!' turns it into true, so this clears the flag and
    // reports success in one step. d.nodes keeps its value, and lay_out still writes that many
    // NODE files.
    if (lower(value) == "none") return !(d.write_nodes = false);
    if (!parse_int(value, n) || n < 1 || n > 9999) return false;
    d.nodes = static_cast<int>(n);
  } else if (key == "polltime") {
    if (lower(value) == "none") return !(d.write_polltime = false);
    if (!parse_int(value, n) || n < 0 || n > 65535) return false;
    d.polltime = static_cast<int>(n);
  } else if (key == "recap_lines") {
    // Negative counts are refused because lay_out leaves the RecapLines line out when the value is
    // below 0; 0 itself is written.
    if (!parse_int(value, n) || n < 0 || n > 9999) return false;
    d.recap_lines = static_cast<int>(n);
  } else if (key == "live_typing") {
    bool on;
    if (!parse_bool(value, on)) return false;
    // Whatever word was used is stored as Yes or No. An empty string stands for a key not given,
    // and lay_out then writes no LiveTyping line.
    d.live_typing = on ? "Yes" : "No";
  } else if (key == "day") {
    // The value must fit the 16-bit day fields. parse_description copies the day into a character
    // when its section starts, so this key has to come before the [player] and [npc] sections it
    // should apply to.
    if (!parse_int(value, n) || n < -32768 || n > 32767) return false;
    d.day = static_cast<int>(n);
  } else if (key == "sysop") {
    d.sysop = value;
  } else if (key == "system") {
    d.system = value;
  } else if (key == "program") {
    // lay_out appends the name to the root as a single directory level and creates just that
    // level, so a path with '/' is refused, as is "..".
    if (value.empty() || value.find('/') != std::string::npos || value == "..") return false;
    d.program = value;
  } else if (key == "logging") {
    return parse_bool(value, d.logging);
  } else {
    return false;
  }
  return true;
}

// Adds a plain '\n' to each line; the callers write the result in text mode.
std::string crlf_lines(const std::vector<std::string> &lines) {
  std::string out;
  for (const auto &line : lines) out += line + "\n";
  return out;
}

// Puts every character at its account (record number), filling gaps with
// deleted records.
std::vector<Character> by_account(const std::vector<Character> &characters, int day) {
  std::vector<Character> out;
  for (const auto &c : characters) {
    const auto at = static_cast<std::size_t>(c.record.account);
    // Suppose accounts 2 and 0 come in that order. For 2, gaps are made at 0 and 1 and the
    // character is appended; for 0, the gap at 0 is replaced. If two characters share an account,
    // the later one wins.
    while (out.size() < at) {
      Character gap;
      gap.record = new_character("X", day);
      gap.record.account = static_cast<std::int16_t>(out.size());
      // Makes write_extension_file give the gap a blank record instead of an encoded one.
      gap.extension = false;
      out.push_back(gap);
    }
    if (at < out.size())
      out[at] = c;
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace

// Starting values for a character; the keys of a section then change single fields. Fields not set
// here are zero from r{}. An empty name is allowed: the parser starts with one and fills the names
// in when it meets the name key.
PlayerRecord new_character(const std::string &name, int day) {
  PlayerRecord r{};
  set_text(r.name, sizeof r.name, name);
  // Derived from r.name, not from the argument, so a name cut to fit its field gives a plain name
  // that agrees with it.
  set_text(r.plain_name, sizeof r.plain_name, strip(r.name));
  set_text(r.real_name, sizeof r.real_name, r.plain_name);
  set_text(r.weapon, sizeof r.weapon, "Stick");
  set_text(r.armour, sizeof r.armour, "Coat");
  r.hit_points = 20;
  r.hit_max = 20;
  r.weapon_number = 1;
  r.armour_number = 1;
  r.forest_fights = 15;
  r.player_fights = 3;
  r.gold = 500;
  r.defence = 1;
  r.strength = 10;
  r.charm = 1;
  r.level = 1;
  r.experience = 1;
  r.day_stamp = static_cast<std::int16_t>(day);
  r.class_ = 1;
  // The 0 left by r{} would not do, since it is a record number a player can have.
  r.married_to = -1;
  reset_extension(r, false);
  return r;
}

// Reads the text line by line, with section remembering where a key belongs; keys go to the newest
// entry of that section's list. The first bad line stops the parse with its number in error. d is
// reset at the start, so after a failure it holds only what was read up to then.
bool parse_description(const std::string &text, Description &d, std::string &error) {
  d = Description{};
  enum class Section { none, board, game, player, npc, info } section = Section::none;
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  // number is captured by reference, so the message names the line being read at the time of the
  // call.
  auto fail = [&](const std::string &why) {
    error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  // Characters are finished when their section ends (the account may default).
  std::map<Character *, bool> account_given;
  while (std::getline(in, raw)) {
    ++number;
    const std::string line = trim(raw);
    // '#' and ';' start a comment only at the front of a line; further along they are part of the
    // value.
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[') {
      if (line.back() != ']') return fail("a section name ends in ']'");
      // Case and inner blanks do not matter: "[ Player ]" is read as "player".
      const std::string name = lower(trim(line.substr(1, line.size() - 2)));
      if (name == "board") {
        section = Section::board;
      } else if (name == "game") {
        section = Section::game;
        d.games.emplace_back();
      } else if (name == "player") {
        if (d.games.empty()) return fail("[player] belongs to a [game] above it");
        section = Section::player;
        auto &players = d.games.back().players;
        Character c;
        c.record = new_character("", d.day);
        // The default account follows the player before it in the same game. After a section with
        // account = 5 the next one starts at 6, unless its own account key says otherwise. The
        // first player of a game gets 0.
        c.record.account = static_cast<std::int16_t>(players.empty() ? 0 : players.back().record.account + 1);
        players.push_back(c);
      } else if (name == "npc") {
        section = Section::npc;
        Character c;
        c.record = new_character("", d.day);
        c.record.account = static_cast<std::int16_t>(d.npcs.empty() ? 0 : d.npcs.back().record.account + 1);
        c.record.is_npc = 1;
        d.npcs.push_back(c);
      } else if (name == "info") {
        section = Section::info;
        d.infos.emplace_back();
      } else {
        return fail("unknown section [" + name + "]");
      }
      continue;
    }
    // The first '=' splits the line, so a value may hold more of them: "says = a = b" gives the
    // key "says" and the value "a = b".
    const auto equals = line.find('=');
    if (equals == std::string::npos) return fail("expected key = value");
    const std::string key = lower(trim(line.substr(0, equals)));
    const std::string value = trim(line.substr(equals + 1));
    // Stays false when no branch below knows the key, which is how an unknown key reaches the
    // error after the switch.
    bool ok = false;
    switch (section) {
      case Section::none:
        return fail("a key before any section");
      case Section::board:
        ok = set_board(d, key, value);
        break;
      case Section::game: {
        Game &g = d.games.back();
        if (key == "dir") {
          ok = !value.empty() && value.find('/') == std::string::npos && value != "..";
          g.dir = value;
        } else if (key == "name") {
          ok = true;
          g.name = value;
        } else if (key == "port_line") {
          ok = true;
          g.port_line = value;
        }
        break;
      }
      case Section::player:
      case Section::npc: {
        Character &c = section == Section::player ? d.games.back().players.back() : d.npcs.back();
        if (key == "account") {
          long n;
          // The account is used as an index by by_account and stored in 16 bits, which sets both
          // limits.
          ok = parse_int(value, n) && n >= 0 && n < 32767;
          c.record.account = static_cast<std::int16_t>(n);
        } else if (auto found = character_keys().find(key); found != character_keys().end()) {
          ok = found->second(c, value);
        }
        // Setting the name also renews plain_name, which [info] sections are matched against.
        // real_name is filled only while it is empty, so one given earlier in the section is kept,
        // and one given later replaces the default.
        if (ok && key == "name") {
          set_text(c.record.plain_name, sizeof c.record.plain_name, strip(c.record.name));
          if (c.record.real_name[0] == '\0' || std::strcmp(c.record.real_name, "") == 0)
            set_text(c.record.real_name, sizeof c.record.real_name, c.record.plain_name);
        }
        break;
      }
      case Section::info:
        ok = set_info(d.infos.back(), key, value);
        break;
    }
    if (!ok) return fail("bad key or value: " + key + " = " + value);
  }
  // A missing dir can be known only at the end, since the key may stand anywhere in its section.
  // The error therefore carries the number of the last line read, not that of the [game].
  for (const auto &g : d.games)
    if (g.dir.empty()) return fail("a [game] without dir");
  return true;
}

// Records are written in the order given, with no check of their account fields. The caller must
// pass them through by_account first, so that account n lands at n * PLAYER_RECORD_SIZE.
bool write_player_file(const std::string &path, const std::vector<Character> &characters) {
  std::string bytes;
  std::uint8_t record[PLAYER_RECORD_SIZE];
  for (const auto &c : characters) {
    encode_player_record(c.record, record);
    bytes.append(reinterpret_cast<const char *>(record), sizeof record);
  }
  return write_file(path, bytes, false);
}

// Keeps one record for each character, even without an extension, so that record n here belongs to
// record n of the matching player file.
bool write_extension_file(const std::string &path, const std::vector<Character> &characters) {
  std::string bytes;
  std::uint8_t record[EXTENSION_RECORD_SIZE];
  for (const auto &c : characters) {
    if (c.extension) {
      encode_extension_record(c.record, record);
    } else {
      // The buffer is shared by the whole loop and would otherwise still hold the previous
      // character's data.
      std::memset(record, 0, sizeof record);
      record[EXTENSION_RECORD_SIZE - 1] = 0xFF;  // a check byte no name starts with
    }
    bytes.append(reinterpret_cast<const char *>(record), sizeof record);
  }
  return write_file(path, bytes, false);
}

bool write_current_day(const std::string &path, int day) {
  // Low byte first: day 300 is 0x012C and gives 2C 01. Going through an unsigned type keeps
  // negative days well defined, so -1 gives FF FF.
  const auto bits = static_cast<std::uint16_t>(day);
  const char bytes[2] = {static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
  return write_file(path, std::string(bytes, 2), false);
}

// The meaning of a line is its position, so an empty value is still written as an empty line.
// lord_dir must end in '/', because the file name is appended directly.
bool write_info_file(const std::string &lord_dir, const std::string &node, int account,
                     const InfoOptions &o) {
  // The name falls back to "Caller", and an empty handle falls back in turn to this first name.
  const std::string first = o.first_name.empty() ? "Caller" : o.first_name;
  return write_file(lord_dir + "INFO." + node,
                    crlf_lines({
                        std::to_string(account),
                        std::to_string(o.terminal_level),
                        o.rip ? "RIP YES" : "RIP NO",
                        o.fairy ? "FAIRY YES" : "FAIRY NO",
                        std::to_string(o.time_left),
                        o.handle.empty() ? first : o.handle,
                        first,
                        o.last_name,
                        std::string(1, o.port_digit),
                        std::to_string(o.rate_a),
                        std::to_string(o.rate_b),
                        o.fossil ? "FOSSIL" : "INTERNAL",
                        o.line13,
                        o.clean_mode ? "CLEAN MODE ON" : "CLEAN MODE OFF",
                    }),
                    true);
}

// Creates the directories before the files in them, then writes the games, the program directory's
// files and last the INFO files. It stops at the first failure with the reason in error; what was
// written before that stays on disk.
bool lay_out(const Description &d, const std::string &root_in, Layout &layout, std::string &error) {
  std::string root = root_in;
  if (root.empty() || root.back() != '/') root += '/';
  layout = Layout{};
  layout.root = root;
  layout.program_dir = root + d.program + "/";
  auto fail = [&](const std::string &what) {
    error = "cannot write " + what;
    return false;
  };
  if (!make_directory(root)) return fail(root);
  if (!make_directory(layout.program_dir)) return fail(layout.program_dir);

  std::string gamelist;
  for (const auto &game : d.games) {
    const std::string dir = root + game.dir + "/";
    if (!make_directory(dir)) return fail(dir);
    // Directories are added in the order of d.games, so one index serves both lists; the [info]
    // loop below relies on that.
    layout.game_dirs.push_back(dir);
    gamelist += dir + "\n" + game.name + "\n";
    if (!write_player_file(dir + "PLAYER.DAT", by_account(game.players, d.day)))
      return fail(dir + "PLAYER.DAT");
    // These files follow d.nodes even when write_nodes is off. The port line is the fourth line,
    // after a heading and two empty ones.
    for (int n = 1; n <= d.nodes; ++n) {
      const std::string path = dir + "NODE" + std::to_string(n) + ".DAT";
      if (!write_file(path, crlf_lines({"; LORD node " + std::to_string(n), "", "", game.port_line}), true))
        return fail(path);
    }
  }

  const std::string &p = layout.program_dir;
  std::vector<std::string> config = {"SysopName " + d.sysop, "SystemName " + d.system,
                                     "LastDir " + (layout.game_dirs.empty() ? root : layout.game_dirs[0])};
  if (d.write_nodes) config.push_back("Nodes " + std::to_string(d.nodes));
  config.push_back(d.logging ? ";DisableLogging" : "DisableLogging");
  config.push_back(";FALSE");
  config.push_back("MBBS FALSE");
  if (d.write_polltime) config.push_back("PollTime " + std::to_string(d.polltime));
  if (d.recap_lines >= 0) config.push_back("RecapLines " + std::to_string(d.recap_lines));
  if (!d.live_typing.empty()) config.push_back("LiveTyping " + d.live_typing);
  if (!write_file(p + "TARNWICK.CFG", crlf_lines(config), true)) return fail(p + "TARNWICK.CFG");
  if (!write_file(p + "GAMELIST.DAT", gamelist, true)) return fail(p + "GAMELIST.DAT");
  if (!write_current_day(p + "CURRENT.DAY", d.day)) return fail(p + "CURRENT.DAY");
  // Both NPC files are written from this one ordered list, which keeps their record numbers in
  // step.
  const std::vector<Character> npcs = by_account(d.npcs, d.day);
  if (!write_player_file(p + "NPC.DAT", npcs)) return fail(p + "NPC.DAT");
  if (!write_extension_file(p + "NPCS.INV", npcs)) return fail(p + "NPCS.INV");
  // The extension file serves the first game (the program directory holds one).
  const std::vector<Character> players =
      d.games.empty() ? std::vector<Character>{} : by_account(d.games[0].players, d.day);
  if (!write_extension_file(p + "PLAYERS.INV", players)) return fail(p + "PLAYERS.INV");

  for (const auto &info : d.infos) {
    // An [info] without a game key belongs to the first game.
    std::size_t index = 0;
    if (!info.game.empty()) {
      while (index < d.games.size() && d.games[index].dir != info.game) ++index;
      if (index == d.games.size()) {
        error = "[info] names no game " + info.game;
        return false;
      }
    }
    // Reached only when the description has no games at all, since a game name that matches
    // nothing has already returned above.
    if (index >= d.games.size()) {
      error = "[info] without a game";
      return false;
    }
    // An account of 0 or more decides the match and player is then ignored; otherwise the plain
    // name is compared without regard to case. The loop runs to the end, so the last match wins,
    // just as the last of two equal accounts does in by_account.
    const Character *who = nullptr;
    for (const auto &c : d.games[index].players) {
      if (info.account >= 0 ? c.record.account == info.account
                            : lower(c.record.plain_name) == lower(info.player))
        who = &c;
    }
    if (who == nullptr) {
      error = "[info] for node " + info.node + " names no player of " + d.games[index].dir;
      return false;
    }
    InfoOptions options = info.options;
    // Without a first name, the real name is split at its first blank: "Ann Mary Lee" gives "Ann"
    // and "Mary Lee". A last name given in the section is kept. If first_name was given, last_name
    // is not filled in from the record.
    if (options.first_name.empty()) {
      const std::string real = who->record.real_name;
      const auto blank = real.find(' ');
      // With no blank in the name, find returns npos, the largest value, and min turns that into
      // the limit of 24 characters.
      options.first_name = real.substr(0, std::min<std::size_t>(blank, 24));
      if (options.last_name.empty() && blank != std::string::npos)
        options.last_name = real.substr(blank + 1, 24);
    }
    if (!write_info_file(layout.game_dirs[index], info.node, who->record.account, options))
      return fail(layout.game_dirs[index] + "INFO." + info.node);
  }
  return true;
}

}  // namespace tarn::board
