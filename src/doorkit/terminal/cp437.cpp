/*
 * Goes both ways between code-page-437 bytes and Unicode, around one table of glyphs. Outward, the
 * code grammar judges each byte first, and just those it calls glyphs are looked up. Inward,
 * utf8_front decodes one character and cp437_form picks the byte with that glyph, then the
 * spelling from plain_form, then a question mark. The inward map is built by decoding the upper
 * half of the same table, so a changed glyph changes both directions.
 */
#include "doorkit/terminal/cp437.h"

#include <array>
#include <unordered_map>

namespace odk {

namespace {

// Indexed by the code-page-437 byte; the UTF-8 bytes of its glyph.
constexpr std::array<std::string_view, 256> kGlyphs{{
    " ",
    "\xe2\x98\xba",
    "\xe2\x98\xbb",
    "\xe2\x99\xa5",
    "\xe2\x99\xa6",
    "\xe2\x99\xa3",
    "\xe2\x99\xa0",
    "\xe2\x80\xa2",  // 0x00
    "\xe2\x97\x98",
    "\xe2\x97\x8b",
    "\xe2\x97\x99",
    "\xe2\x99\x82",
    "\xe2\x99\x80",
    "\xe2\x99\xaa",
    "\xe2\x99\xab",
    "\xe2\x98\xbc",  // 0x08
    "\xe2\x96\xba",
    "\xe2\x97\x84",
    "\xe2\x86\x95",
    "\xe2\x80\xbc",
    "\xc2\xb6",
    "\xc2\xa7",
    "\xe2\x96\xac",
    "\xe2\x86\xa8",  // 0x10
    "\xe2\x86\x91",
    "\xe2\x86\x93",
    "\xe2\x86\x92",
    "\xe2\x86\x90",
    "\xe2\x88\x9f",
    "\xe2\x86\x94",
    "\xe2\x96\xb2",
    "\xe2\x96\xbc",  // 0x18
    " ",
    "!",
    "\"",
    "#",
    "$",
    "%",
    "&",
    "'",  // 0x20
    "(",
    ")",
    "*",
    "+",
    ",",
    "-",
    ".",
    "/",  // 0x28
    "0",
    "1",
    "2",
    "3",
    "4",
    "5",
    "6",
    "7",  // 0x30
    "8",
    "9",
    ":",
    ";",
    "<",
    "=",
    ">",
    "?",  // 0x38
    "@",
    "A",
    "B",
    "C",
    "D",
    "E",
    "F",
    "G",  // 0x40
    "H",
    "I",
    "J",
    "K",
    "L",
    "M",
    "N",
    "O",  // 0x48
    "P",
    "Q",
    "R",
    "S",
    "T",
    "U",
    "V",
    "W",  // 0x50
    "X",
    "Y",
    "Z",
    "[",
    "\\",
    "]",
    "^",
    "_",  // 0x58
    "`",
    "a",
    "b",
    "c",
    "d",
    "e",
    "f",
    "g",  // 0x60
    "h",
    "i",
    "j",
    "k",
    "l",
    "m",
    "n",
    "o",  // 0x68
    "p",
    "q",
    "r",
    "s",
    "t",
    "u",
    "v",
    "w",  // 0x70
    "x",
    "y",
    "z",
    "{",
    "|",
    "}",
    "~",
    "\xe2\x8c\x82",  // 0x78
    "\xc3\x87",
    "\xc3\xbc",
    "\xc3\xa9",
    "\xc3\xa2",
    "\xc3\xa4",
    "\xc3\xa0",
    "\xc3\xa5",
    "\xc3\xa7",  // 0x80
    "\xc3\xaa",
    "\xc3\xab",
    "\xc3\xa8",
    "\xc3\xaf",
    "\xc3\xae",
    "\xc3\xac",
    "\xc3\x84",
    "\xc3\x85",  // 0x88
    "\xc3\x89",
    "\xc3\xa6",
    "\xc3\x86",
    "\xc3\xb4",
    "\xc3\xb6",
    "\xc3\xb2",
    "\xc3\xbb",
    "\xc3\xb9",  // 0x90
    "\xc3\xbf",
    "\xc3\x96",
    "\xc3\x9c",
    "\xc2\xa2",
    "\xc2\xa3",
    "\xc2\xa5",
    "\xe2\x82\xa7",
    "\xc6\x92",  // 0x98
    "\xc3\xa1",
    "\xc3\xad",
    "\xc3\xb3",
    "\xc3\xba",
    "\xc3\xb1",
    "\xc3\x91",
    "\xc2\xaa",
    "\xc2\xba",  // 0xA0
    "\xc2\xbf",
    "\xe2\x8c\x90",
    "\xc2\xac",
    "\xc2\xbd",
    "\xc2\xbc",
    "\xc2\xa1",
    "\xc2\xab",
    "\xc2\xbb",  // 0xA8
    "\xe2\x96\x91",
    "\xe2\x96\x92",
    "\xe2\x96\x93",
    "\xe2\x94\x82",
    "\xe2\x94\xa4",
    "\xe2\x95\xa1",
    "\xe2\x95\xa2",
    "\xe2\x95\x96",  // 0xB0
    "\xe2\x95\x95",
    "\xe2\x95\xa3",
    "\xe2\x95\x91",
    "\xe2\x95\x97",
    "\xe2\x95\x9d",
    "\xe2\x95\x9c",
    "\xe2\x95\x9b",
    "\xe2\x94\x90",  // 0xB8
    "\xe2\x94\x94",
    "\xe2\x94\xb4",
    "\xe2\x94\xac",
    "\xe2\x94\x9c",
    "\xe2\x94\x80",
    "\xe2\x94\xbc",
    "\xe2\x95\x9e",
    "\xe2\x95\x9f",  // 0xC0
    "\xe2\x95\x9a",
    "\xe2\x95\x94",
    "\xe2\x95\xa9",
    "\xe2\x95\xa6",
    "\xe2\x95\xa0",
    "\xe2\x95\x90",
    "\xe2\x95\xac",
    "\xe2\x95\xa7",  // 0xC8
    "\xe2\x95\xa8",
    "\xe2\x95\xa4",
    "\xe2\x95\xa5",
    "\xe2\x95\x99",
    "\xe2\x95\x98",
    "\xe2\x95\x92",
    "\xe2\x95\x93",
    "\xe2\x95\xab",  // 0xD0
    "\xe2\x95\xaa",
    "\xe2\x94\x98",
    "\xe2\x94\x8c",
    "\xe2\x96\x88",
    "\xe2\x96\x84",
    "\xe2\x96\x8c",
    "\xe2\x96\x90",
    "\xe2\x96\x80",  // 0xD8
    "\xce\xb1",
    "\xc3\x9f",
    "\xce\x93",
    "\xcf\x80",
    "\xce\xa3",
    "\xcf\x83",
    "\xc2\xb5",
    "\xcf\x84",  // 0xE0
    "\xce\xa6",
    "\xce\x98",
    "\xce\xa9",
    "\xce\xb4",
    "\xe2\x88\x9e",
    "\xcf\x86",
    "\xce\xb5",
    "\xe2\x88\xa9",  // 0xE8
    "\xe2\x89\xa1",
    "\xc2\xb1",
    "\xe2\x89\xa5",
    "\xe2\x89\xa4",
    "\xe2\x8c\xa0",
    "\xe2\x8c\xa1",
    "\xc3\xb7",
    "\xe2\x89\x88",  // 0xF0
    "\xc2\xb0",
    "\xe2\x88\x99",
    "\xc2\xb7",
    "\xe2\x88\x9a",
    "\xe2\x81\xbf",
    "\xc2\xb2",
    "\xe2\x96\xa0",
    "\xc2\xa0",  // 0xF8
}};

}  // namespace

// Looks the byte up without asking the grammar, so a control value gives its picture too: 0x07
// gives the bullet. A byte cannot index past the 256 entries, and the view points into the
// constant table, so it stays valid.
std::string_view cp437_glyph_utf8(std::uint8_t glyph) {
  return kGlyphs[glyph];
}

// The bytes the kit's grammar reads as glyphs (text, and the character of a
// ^Y repeat) are translated; every other byte is part of a code and passes.
std::string Cp437ToUtf8::translate(std::string_view bytes) {
  std::string out;
  // A lower bound: each byte read adds at least one byte, and a glyph can add three.
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    // For ^Y 0xC4 0x05 the ^Y passes, 0xC4 becomes E2 94 80, and the count 0x05 passes as it is.
    switch (grammar_.step(byte)) {
      case CodeGrammar::Action::print:
      case CodeGrammar::Action::repeat_char:
        out += kGlyphs[byte];
        break;
      case CodeGrammar::Action::reprocess:
        continue;  // the byte ended a sequence and is read again as text
      default:
        out += bytes[i];
        break;
    }
    // Skipped by the continue above, so that the byte which ended a sequence is not lost. The
    // grammar is then in ground state.
    ++i;
  }
  return out;
}

// The grammar lives for this one call, so a sequence cut off at the end is forgotten. A stream
// that comes in pieces needs one Cp437ToUtf8 kept across them.
std::string cp437_to_utf8(std::string_view bytes) {
  return Cp437ToUtf8{}.translate(bytes);
}

}  // namespace odk

namespace odk {

namespace {

// The letters of Latin-1 from U+00C0 and of Latin Extended-A (U+0100 to
// U+017F) without their marks, one per code point; '?' where none fits.
constexpr std::string_view kLatin1Letters =
    "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTs"
    "aaaaaaaceeeeiiiidnooooo/ouuuuyty";
// The place in the string is the code point less 0x100, so U+0101 reads entry 1, "a". The four '?'
// entries are U+0132, U+0133, U+0152 and U+0153, whose two-letter spellings are in kSigns.
constexpr std::string_view kLatinExtendedA =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi??JjKkkLlLlLlLlLlNnNnNnnNnOoOoOo??RrRrRrSsSsSsSsTtTtTt"
    "UuUuUuUuUuUuWwYyYZzZzZzs";
// A letter too few or too many would shift the ones after it and could send substr past the end;
// the sizes pin one entry to each code point.
static_assert(kLatin1Letters.size() == 0x40);
static_assert(kLatinExtendedA.size() == 0x80);

struct PlainForm {
  char32_t code;
  std::string_view text;
};

// Signs that have a usual plain spelling.
constexpr PlainForm kSigns[] = {
    {0x00A9, "(c)"}, {0x00AE, "(R)"}, {0x00D7, "x"},   {0x0152, "OE"}, {0x0153, "oe"},  {0x0132, "IJ"},
    {0x0133, "ij"},  {0x2010, "-"},   {0x2011, "-"},   {0x2012, "-"},  {0x2013, "-"},   {0x2014, "-"},
    {0x2015, "-"},   {0x2212, "-"},   {0x2018, "'"},   {0x2019, "'"},  {0x201A, "'"},   {0x201B, "'"},
    {0x2032, "'"},   {0x201C, "\""},  {0x201D, "\""},  {0x201E, "\""}, {0x201F, "\""},  {0x2033, "\""},
    {0x2039, "<"},   {0x203A, ">"},   {0x2026, "..."}, {0x2022, "*"},  {0x20AC, "EUR"}, {0x2122, "TM"},
    {0x2000, " "},   {0x2002, " "},   {0x2003, " "},   {0x2009, " "},  {0x200A, " "},   {0x202F, " "},
};

}  // namespace

// The result points at constant text, so it may be kept.
std::string_view plain_form(char32_t code) {
  if (code < 0x80) return {};
  if (code >= 0xC0 && code < 0x100) {
    const std::string_view letter = kLatin1Letters.substr(code - 0xC0, 1);
    // These three need two letters, which the table of single letters cannot hold, so they are
    // answered before its entry is used.
    if (code == 0xC6) return "AE";
    if (code == 0xE6) return "ae";
    if (code == 0xDF) return "ss";
    return letter == "?" ? std::string_view{} : letter;
  }
  if (code >= 0x100 && code < 0x180) {
    const std::string_view letter = kLatinExtendedA.substr(code - 0x100, 1);
    // Signs go before the letter, or U+0152 would come out as its '?' entry instead of "OE".
    for (const PlainForm &sign : kSigns) {
      if (sign.code == code) return sign.text;
    }
    return letter == "?" ? std::string_view{} : letter;
  }
  for (const PlainForm &sign : kSigns) {
    if (sign.code == code) return sign.text;
  }
  return {};
}

// Needs at least one byte, since the first is read unchecked. On bad input the length still covers
// the bytes examined as one unit, so a caller can step over them.
Utf8Char utf8_front(std::string_view bytes) {
  Utf8Char c;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  // 0 marks a byte that cannot start a character: a continuation byte (0x80 to 0xBF) or 0xF8 and
  // above.
  const std::size_t length = lead < 0x80             ? 1
                             : (lead & 0xE0) == 0xC0 ? 2
                             : (lead & 0xF0) == 0xE0 ? 3
                             : (lead & 0xF8) == 0xF0 ? 4
                                                     : 0;
  if (length == 1) return {Utf8Char::State::ok, lead, 1};
  // The continuation bytes that follow, as many as the start announces.
  const std::size_t most = length == 0 ? 4 : length;
  std::size_t have = 1;
  while (have < most && have < bytes.size() && (static_cast<unsigned char>(bytes[have]) & 0xC0) == 0x80)
    ++have;
  c.length = have;
  if (length == 0 || have < length) {
    // Cut means that more input could still complete the character: E2 82 at the end of the bytes
    // is cut, but E2 followed by "A" is malformed, with length 1.
    if (length != 0 && have == bytes.size()) c.state = Utf8Char::State::cut;
    return c;
  }
  // The shift leaves the payload bits of the start byte, 0x0F for three bytes. E2 82 AC gives 2,
  // then 0x82, then 0x20AC.
  char32_t code = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(bytes[k]) & 0x3F);
  // The smallest code that needs this many bytes. Anything lower is an overlong form, such as C0
  // 80 for zero, and is refused along with surrogates and codes past U+10FFFF.
  const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return c;
  return {Utf8Char::State::ok, code, length};
}

std::string cp437_form(char32_t code) {
  if (code < 0x80) return std::string(1, static_cast<char>(code));
  // The C1 controls, combining marks, zero-width joiners and selectors, the
  // byte-order mark: nothing of their own to show.
  if (code < 0xA0 || (code >= 0x300 && code < 0x370) || code == 0x200B || code == 0x200D || code == 0xFE0F ||
      code == 0xFEFF)
    return {};
  // Built on the first call and shared by later ones. It starts at 0x80 because the low pictures
  // sit on control bytes: U+2022 must not become 0x07, which is BEL, and gets "*" from plain_form
  // instead.
  static const std::unordered_map<char32_t, char> bytes = [] {
    std::unordered_map<char32_t, char> map;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
      const std::string_view glyph = kGlyphs[byte];
      const Utf8Char c = utf8_front(glyph);
      if (c.state == Utf8Char::State::ok && c.length == glyph.size())
        map.emplace(c.code, static_cast<char>(byte));
    }
    return map;
  }();
  // The page's own glyph goes before the plain spelling, so U+00E9 stays 0x82 and does not lose
  // its accent, while U+0101, which the page lacks, becomes "a".
  const auto found = bytes.find(code);
  if (found != bytes.end()) return std::string(1, found->second);
  const std::string_view plain = plain_form(code);
  return plain.empty() ? "?" : std::string(plain);
}

}  // namespace odk
