/*
 * Checks the telnet codec against tables of byte streams and the data and replies each has to
 * give. A codec is a plain value, so after() prepares one past its offer and the client's first
 * answers, and each reading works on a copy. Protocol data is read whole, cut in two at each place
 * and byte by byte, and the split must not show in the result. Output has its own table and is
 * then decoded again; last, two codecs negotiate until both are silent.
 */
#include "formats/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vk {
namespace {

using namespace std::string_literals;

// The three bytes of one option command.
std::string cmd(std::uint8_t verb, std::uint8_t option) {
  // The braces build the string from a list of three chars, so an option of 0 stays a byte in it:
  // cmd(DO, 0) is FF FD 00, size 3.
  return {'\xff', static_cast<char>(verb), static_cast<char>(option)};
}
const std::uint8_t WILL = telnet::will, WONT = telnet::wont, DO = telnet::do_, DONT = telnet::dont;

struct Result {
  std::string data, reply;
  bool operator==(const Result&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Result& r) {
  auto hex = [](const std::string& s) {
    std::string out;
    // Unsigned, so that 0xFF prints as <255>; a signed char would give <-1>.
    for (unsigned char c : s)
      out += (c >= 0x20 && c < 0x7f) ? std::string(1, c) : "<" + std::to_string(c) + ">";
    return out;
  };
  return os << "data \"" << hex(r.data) << "\" reply \"" << hex(r.reply) << "\"";
}

// The codec after its offer and after `before` (the client's answers, say).
TelnetCodec after(std::string_view before) {
  TelnetCodec c;
  // The offer's bytes are dropped, but the call must come first: it makes a later DO 1 the answer
  // to WILL ECHO and not a new request, which would be answered.
  c.offer();
  std::string ignored;
  for (char b : before) c.take_key(static_cast<std::uint8_t>(b), &ignored);
  return c;
}

// Feeds `input` as keys, one byte at a time.
Result keys(TelnetCodec c, std::string_view input) {
  Result r;
  for (char b : input) {
    int k = c.take_key(static_cast<std::uint8_t>(b), &r.reply);
    // Zero is a data byte too (a NUL in binary), so only -1 is left out.
    if (k >= 0) r.data.push_back(static_cast<char>(k));
  }
  return r;
}

// Feeds `input` as protocol data in the given pieces.
Result data(TelnetCodec c, const std::vector<std::string_view>& pieces) {
  // One codec takes all the pieces, so a command begun in one piece is finished in the next.
  Result r;
  for (std::string_view p : pieces) c.decode_data(p, &r.data, &r.reply);
  return r;
}

// The two results differ only in the LF or NUL after a CR, which keys drop and data may keep.
struct Case {
  const char* name;
  std::string before;  // taken first, its output not looked at
  std::string input;
  Result as_keys;
  Result as_data;
};

// The client's opening burst from a telnet client on port 23.
const std::string burst = cmd(DO, 0x26) + cmd(WILL, 0x26) + cmd(DO, 3) + cmd(WILL, 0x18) +
                          cmd(WILL, 0x1f) + cmd(WILL, 0x20) + cmd(WILL, 0x21) + cmd(WILL, 0x22) +
                          cmd(WILL, 0x27) + cmd(DO, 5);
// Ten requests, nine answers: DO 3 agrees to the WILL SGA of the offer, so it gets none.
const std::string burst_answer = cmd(WONT, 0x26) + cmd(DONT, 0x26) + cmd(DONT, 0x18) +
                                 cmd(DONT, 0x1f) + cmd(DONT, 0x20) + cmd(DONT, 0x21) +
                                 cmd(DONT, 0x22) + cmd(DONT, 0x27) + cmd(WONT, 5);
const std::string binary_both = cmd(DO, 0) + cmd(WILL, 0);

// Literals are broken after some escapes because a following hex digit, or an octal one after \0,
// would join the escape; the s suffix keeps NULs inside the string. In the endless subnegotiation
// the option byte 0x18 counts towards the limit of 1024, so 1023 of the 1029 q's are swallowed and
// 6 come out as data. In the run of seven 0xFF, three pairs give three data bytes and the seventh
// starts the command F1.
const Case cases[] = {
    {"opening burst, then a key", "", burst + "Z", {"Z", burst_answer}, {"Z", burst_answer}},
    {"answers to the offer are not answered",
     "",
     cmd(DO, 1) + cmd(DO, 3) + cmd(DO, 0) + cmd(WILL, 0) + "!",
     {"!", ""},
     {"!", ""}},
    {"a request already granted is not answered",
     binary_both + cmd(DO, 1),
     cmd(DO, 1) + cmd(DO, 0) + cmd(WILL, 0),
     {"", ""},
     {"", ""}},
    {"client's SGA accepted, its ECHO refused",
     "",
     cmd(WILL, 3) + cmd(WILL, 1),
     {"", cmd(DO, 3) + cmd(DONT, 1)},
     {"", cmd(DO, 3) + cmd(DONT, 1)}},
    {"a refusal is not answered",
     "",
     cmd(WONT, 0x18) + cmd(DONT, 0x18) + cmd(DONT, 1),
     {"", ""},
     {"", ""}},
    {"switched off after agreeing",
     binary_both,
     cmd(DONT, 0) + cmd(WONT, 0) + "x",
     {"x", cmd(WONT, 0) + cmd(DONT, 0)},
     {"x", cmd(WONT, 0) + cmd(DONT, 0)}},
    {"subnegotiation with IAC IAC inside",
     "",
     "a\xff\xfa\x18\x00xterm\xff\xff\xff\xffz\xff\xf0"s + "b",
     {"ab", ""},
     {"ab", ""}},
    {"subnegotiation ended by a command",
     "",
     "\xff\xfa\x1f\x00\x50"s + cmd(WILL, 0x18) + "k",
     {"k", cmd(DONT, 0x18)},
     {"k", cmd(DONT, 0x18)}},
    {"IAC IAC is one 0xFF",
     "",
     "a\xff\xff"
     "b",
     {"a\xff"
      "b",
      ""},
     {"a\xff"
      "b",
      ""}},
    {"two-byte commands taken out",
     "",
     "\xff\xf1"
     "a\xff\xf9\xff\xf6"
     "b\xff\xf4",
     {"ab", ""},
     {"ab", ""}},
    {"CR NUL, CR LF and a lone CR are one Enter",
     "",
     "a\r\0b\r\nc\rd\r"s,
     {"a\rb\rc\rd\r", ""},
     {"a\rb\r\nc\rd\r", ""}},
    {"Enter split by a command", "", "a\r\xff\xf1\n"s, {"a\r", ""}, {"a\r\n", ""}},
    {"CR CR LF", "", "\r\r\n", {"\r\r", ""}, {"\r\r\n", ""}},
    {"binary from the client: CR NUL is data",
     binary_both,
     "1\r\0"
     "2\r\n"s,
     {"1\r2\r", ""},
     {"1\r\0"
      "2\r\n"s,
      ""}},
    {"0xFF and every other byte in binary data",
     binary_both,
     "\x00\x01\x7f\x80\xfe\xff\xff\xff\xff"s,
     {"\x00\x01\x7f\x80\xfe\xff\xff"s, ""},
     {"\x00\x01\x7f\x80\xfe\xff\xff"s, ""}},
    {"a subnegotiation that never ends gives way",
     "",
     "\xff\xfa\x18"s + std::string(telnet::max_subnegotiation + 5, 'q'),
     {"qqqqqq", ""},
     {"qqqqqq", ""}},
    {"IAC at the very end waits for its command", "", "x\xff", {"x", ""}, {"x", ""}},
    {"a run of IAC IAC, then a command and an Enter",
     "",
     "\xff\xff\xff\xff\xff\xff\xff\xf1"
     "a\r\0"s,
     {"\xff\xff\xff"
      "a\r",
      ""},
     {"\xff\xff\xff"
      "a\r",
      ""}},
};

TEST(TelnetCodec, ByteStreamsSplitAtEveryByte) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetCodec start = after(c.before);
    EXPECT_EQ(keys(start, c.input), c.as_keys);
    EXPECT_EQ(data(start, {c.input}), c.as_data);
    std::string_view in = c.input;
    // Both ends are included, so an empty piece before or after the input must change nothing.
    for (std::size_t cut = 0; cut <= in.size(); ++cut) {
      EXPECT_EQ(data(start, {in.substr(0, cut), in.substr(cut)}), c.as_data) << "cut at " << cut;
    }
    // Single bytes also split a three-byte command twice, which one cut cannot do.
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < in.size(); ++i) bytes.push_back(in.substr(i, 1));
    EXPECT_EQ(data(start, bytes), c.as_data) << "byte by byte";
  }
}

TEST(TelnetCodec, OfferAndStates) {
  TelnetCodec c;
  EXPECT_EQ(c.offer(), cmd(WILL, 1) + cmd(WILL, 3) + cmd(WILL, 0) + cmd(DO, 0));
  EXPECT_EQ(c.offer(), "");  // offered once
  // An offer alone switches nothing on: binary_out() needs the state yes, which waits for the
  // client's DO 0.
  EXPECT_FALSE(c.binary_out());
  TelnetCodec agreed = after(binary_both + cmd(DO, 1));
  EXPECT_TRUE(agreed.binary_out());
  EXPECT_TRUE(agreed.binary_in());
  EXPECT_TRUE(agreed.will_echo());
  TelnetCodec refused = after(cmd(DONT, 0) + cmd(WONT, 0) + cmd(DONT, 1));
  EXPECT_FALSE(refused.binary_out());
  EXPECT_FALSE(refused.binary_in());
  EXPECT_FALSE(refused.will_echo());
}

struct OutCase {
  const char* name;
  bool binary;
  std::string input, output;
};

TEST(TelnetCodec, OutputDoublesIacAndPadsCr) {
  // Without binary, what follows a CR decides: in CR CR LF the first CR gets a NUL and the second,
  // before LF, does not. A CR at the very end gets its NUL from end_output.
  const OutCase out_cases[] = {
      {"0xFF doubled", true,
       "a\xff"
       "b\xff\xff",
       "a\xff\xff"
       "b\xff\xff\xff\xff"},
      {"binary: CR as it is", true, "\n\rx\r", "\n\rx\r"},
      {"NVT: CR LF as it is", false, "x\r\n", "x\r\n"},
      {"NVT: CR before text gets a NUL", false, "\n\rHi\r", "\n\r\0Hi\r\0"s},
      {"NVT: CR CR", false, "\r\r\n", "\r\0\r\n"s},
      {"NVT: 0xFF after CR", false, "\r\xff", "\r\0\xff\xff"s},
  };
  for (const OutCase& c : out_cases) {
    SCOPED_TRACE(c.name);
    TelnetCodec codec = after(c.binary ? binary_both : "");
    for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
      // Each cut needs a fresh copy, since a codec remembers a held CR. The first part goes
      // through encode and the rest through put, so a CR held by one must be finished by the
      // other.
      TelnetCodec k = codec;
      std::string out;
      k.encode(std::string_view(c.input).substr(0, cut), &out);
      for (char b : std::string_view(c.input).substr(cut))
        k.put(static_cast<std::uint8_t>(b), &out);
      k.end_output(&out);
      EXPECT_EQ(out, c.output) << "cut at " << cut;
    }
  }
}

// What the door sends, read back by a client's decoder, is what was sent,
// with and without binary.
TEST(TelnetCodec, OutputDecodesToWhatWasSent) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // Adds the pairs the plain run of 256 values lacks. Without binary a sent CR NUL travels as CR
  // NUL NUL, and the reader may drop only the first NUL.
  all += "\r\0\r\n\r\r\xff\xff\r"s;
  for (bool binary : {false, true}) {
    TelnetCodec door = after(binary ? binary_both : "");
    // Prepared exactly like the door, so that its binary_in() matches the door's binary_out();
    // otherwise the two would disagree about the NUL after a CR.
    TelnetCodec client = after(binary ? binary_both : "");
    std::string wire, back, reply;
    door.encode(all, &wire);
    door.end_output(&wire);
    client.decode_data(wire, &back, &reply);
    EXPECT_EQ(back, all) << "binary " << binary;
    EXPECT_EQ(reply, "");
  }
}

// Two parties negotiating with each other fall quiet.
TEST(TelnetCodec, TwoPartiesNeverLoop) {
  // The client makes no offer of its own and starts with requests that cross the door's offer on
  // the way.
  TelnetCodec door, client;
  std::string to_client = door.offer(), to_door = cmd(WILL, 1) + cmd(DO, 0x18) + cmd(WILL, 0);
  int rounds = 0;
  // The limit of 10 ends the loop even if the two never fall quiet; the check on rounds then fails
  // instead of the test hanging.
  while ((!to_client.empty() || !to_door.empty()) && rounds < 10) {
    std::string a, b, ignored;
    client.decode_data(to_client, &ignored, &a);
    door.decode_data(to_door, &ignored, &b);
    // Swapped only after both sides have read, so the answers of one round are the input of the
    // next.
    to_door = a;
    to_client = b;
    ++rounds;
  }
  EXPECT_LT(rounds, 4);
  EXPECT_TRUE(door.binary_out());
  EXPECT_TRUE(door.binary_in());
}

}  // namespace
}  // namespace vk
