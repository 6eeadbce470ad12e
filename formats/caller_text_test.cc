/*
 * Feeds terminal bytes through CallerKeys one at a time and compares the keys that come out, for
 * both character sets, then checks the opposite direction with caller_bytes. The tables hold raw
 * input and expected CP437 keys; keys_of runs a row through one decoder, and shown makes both
 * sides printable before they are compared. The round-trip test joins the two directions by typing
 * back what the terminal was sent.
 */
#include "formats/caller_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "formats/cp437.h"

namespace vk {
namespace {

using namespace std::string_literals;

// The keys a terminal's bytes give, in order.
std::string keys_of(Charset charset, std::string_view bytes) {
  // One decoder serves the whole string, since a sequence or character begun by one byte is
  // finished by later ones. A new one for each call keeps rows independent.
  CallerKeys keys(charset);
  std::string out;
  for (char b : bytes) {
    int k = keys.take(static_cast<std::uint8_t>(b));
    // Zero counts as a key; only a negative result means that the byte completed nothing.
    if (k >= 0) out += static_cast<char>(k);
  }
  return out;
}

// Writes bytes outside printable ASCII as decimal numbers, so a failure message stays readable:
// "M\x81" becomes "M<129>". The loop variable is unsigned because a signed char would make 0x81
// negative and print the wrong number.
std::string shown(const std::string& s) {
  std::string out;
  for (unsigned char c : s)
    out += (c >= 0x20 && c < 0x7f) ? std::string(1, static_cast<char>(c))
                                   : "<" + std::to_string(c) + ">";
  return out;
}

TEST(CallerKeys, KeysOfTodaysTerminals) {
  struct Case {
    const char* what;
    std::string bytes, keys;
  };
  // A hex escape takes every hex digit that follows, so a literal is split before a letter such as
  // C: "\x7fC" would be one escape, not DEL and C.
  const Case cases[] = {
      {"plain keys pass", "FOO.ZIP\r", "FOO.ZIP\r"},
      {"DEL is a backspace",
       "AB\x7f"
       "C",
       "AB\bC"},
      {"Ctrl-H stays a backspace", "AB\bC", "AB\bC"},
      {"arrow keys (CSI)", "A\x1b[D\x1b[C\x1b[A\x1b[BB", "AB"},
      {"arrow keys in application mode (SS3)", "A\x1bOD\x1bOCB", "AB"},
      {"function keys", "\x1bOP\x1b[15~\x1b[24~X", "X"},
      {"editing keys and modifiers", "\x1b[3~\x1b[2~\x1b[1;5D\x1b[5;2~\x1b[H\x1b[FY", "Y"},
      {"an SS3 key with a modifier", "\x1bO2PZ", "Z"},
      {"a lone ESC is no key and eats nothing", "\x1b\rA", "\rA"},
      {"ESC then a letter: the letter", "\x1bY", "Y"},
      {"ESC ESC [ D: one arrow key", "\x1b\x1b[DN", "N"},
      {"a line end inside a sequence is a key", "\x1b[12\r", "\r"},
      {"a backspace inside a sequence is a key", "\x1b[\x7f", "\b"},
      {"CP437 bytes pass as they are", "\x81\xe1\xb0", "\x81\xe1\xb0"},
      {"the colour sequence the door sends is no key", "\x1b[1m\x1b[33m\x1b[40mOK", "OK"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(keys_of(Charset::cp437, c.bytes)), shown(c.keys)) << c.what;
    // The same rules for a UTF-8 caller: these are ASCII (but the CP437 row).
    if (c.bytes.find('\x81') == std::string::npos) {
      // The row left out starts with 0x81, which in UTF-8 is a stray continuation byte and would
      // read as '?'.
      EXPECT_EQ(shown(keys_of(Charset::utf8, c.bytes)), shown(c.keys)) << c.what << " (utf-8)";
    }
  }
}

TEST(CallerKeys, Utf8TypedBecomesCp437) {
  struct Case {
    const char* what;
    std::string bytes, keys;
  };
  // The number of question marks matters as well as their presence: the three-byte euro sign gives
  // one, and the eight bytes of the surrogate row give three.
  const Case cases[] = {
      {"accented letters",
       "M\xc3\xbc"
       "ller \xc3\xa9t\xc3\xa9",
       "M\x81ller \x82t\x82"},
      {"box drawing and blocks", "\xe2\x95\x94\xe2\x96\x91", "\xc9\xb0"},
      {"Greek and signs", "\xce\xb1\xc3\x9f\xc2\xb1\xe2\x88\x9e", "\xe0\xe1\xf1\xec"},
      {"no CP437 form: ?", "\xe2\x82\xac \xf0\x9f\x98\x80 \xc4\x80", "? ? ?"},
      {"a control byte's glyph is not that control", "\xe2\x99\xaa\xe2\x98\xba\xe2\x86\x90", "???"},
      {"the house is not DEL", "\xe2\x8c\x82", "?"},
      {"an over-long slash is no slash", "\xe0\x80\xaf\xc0\xaf", "???"},
      {"stray continuation bytes",
       "\x80\xbf"
       "A",
       "??A"},
      {"a character cut short by ASCII: dropped",
       "\xc3"
       "A\xe2\x95"
       "B",
       "AB"},
      {"a character cut short by a new one", "\xe2\xc3\xa9", "\x82"},
      {"a character cut short by an arrow key", "\xc3\x1b[DZ", "Z"},
      {"surrogates and beyond Unicode", "\xed\xa0\x80\xf4\x90\x80\x80\xf5", "???"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shown(keys_of(Charset::utf8, c.bytes)), shown(c.keys)) << c.what;
}

TEST(CallerKeys, ResetForgetsWhatWasBegun) {
  for (std::string begun : {"\x1b"s, "\x1b["s, "\x1bO"s, "\xe2\x95"s}) {
    CallerKeys keys(Charset::utf8);
    for (char b : begun) EXPECT_EQ(keys.take(static_cast<std::uint8_t>(b)), -1);
    keys.reset();
    // After ESC [ or ESC O, an 'A' would be the final byte of an arrow key and give -1, so getting
    // it back shows that the sequence was forgotten.
    EXPECT_EQ(keys.take('A'), 'A') << shown(begun);
    // 0x94 is a continuation byte, so with no character begun it is a stray.
    EXPECT_EQ(keys.take('\x94'), '?') << shown(begun);
  }
}

TEST(CallerText, EveryCp437ByteAsUtf8RoundTrips) {
  for (int b = 0; b < 256; ++b) {
    std::string cp437 = caller_bytes(Charset::cp437, std::string(1, static_cast<char>(b)));
    EXPECT_EQ(cp437, std::string(1, static_cast<char>(b)));  // today's bytes
    std::string utf8 = caller_bytes(Charset::utf8, std::string(1, static_cast<char>(b)));
    if (b < 0x80) {
      EXPECT_EQ(utf8, std::string(1, static_cast<char>(b))) << b;  // control bytes too
      // These bytes are not typed back, because some do not return as themselves: 0x7F comes back
      // as 8, and ESC is no key.
      continue;
    }
    // UTF-8 needs two bytes or more for any character above 0x7F.
    EXPECT_GE(utf8.size(), 2u) << b;
    // What the terminal shows for it, typed back, is the byte again.
    EXPECT_EQ(shown(keys_of(Charset::utf8, utf8)), shown(std::string(1, static_cast<char>(b))))
        << b;
  }
  // Three box characters of three bytes each, a blank kept as one byte, and a two-byte letter: 12
  // bytes from 5.
  EXPECT_EQ(caller_bytes(Charset::utf8, "\xc9\xcd\xbb \x81"),
            "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 \xc3\xbc");
}

TEST(CallerText, CharsetNames) {
  struct Case {
    const char* name;
    std::optional<Charset> charset;
  };
  const Case cases[] = {
      {"cp437", Charset::cp437}, {"CP437", Charset::cp437}, {"437", Charset::cp437},
      {"utf-8", Charset::utf8},  {"UTF-8", Charset::utf8},  {"utf8", Charset::utf8},
      {"latin1", std::nullopt},  {"", std::nullopt},        {"utf-16", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(charset_named(c.name), c.charset) << c.name;
  // Two spellings are accepted for UTF-8, but the name given back is the hyphenated one.
  EXPECT_STREQ(charset_name(Charset::utf8), "utf-8");
  EXPECT_STREQ(charset_name(Charset::cp437), "cp437");
}

}  // namespace
}  // namespace vk
