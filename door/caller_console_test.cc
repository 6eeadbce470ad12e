// The caller console: line output with colour prefixes, the local colours,
// key input with the carrier, time and idle watch; the console alone on the
// in-memory link, screen and clock, then as whole visits meet it.
#include "door/caller_console.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <optional>

#include "testing/in_process.h"

namespace vk::testing {
namespace {

using Why = CallerConsole::Ending::Why;

// The console alone: a caller on the line (a scripted MemLink) who logged
// on at 14:05 with 60 minutes, the local screen a MemConsole, the clock at
// 14:05:00. The visit's end is an exception the test catches.
struct Alone : CallerConsole::Ending {
  struct Ended {
    Why why;
  };
  [[noreturn]] void end_visit(Why why) override { throw Ended{why}; }

  explicit Alone(bool colour = false, Charset charset = Charset::cp437) {
    time.log_on(14, 5, 60);
    terminal.link = &caller;
    terminal.charset = charset;
    terminal.colour_codes = colour;
    terminal.keys_from_line = true;
    terminal.count = VisitTime::Count::from_log_on;
    console.set_terminal(terminal);
  }
  // Runs `wait`; why it ended the visit, or none when it returned.
  std::optional<Why> ends(const std::function<void()>& wait) {
    try {
      wait();
    } catch (const Ended& e) {
      return e.why;
    }
    return std::nullopt;
  }
  std::uint8_t key() {
    std::uint8_t k = 0;
    EXPECT_EQ(ends([&] { k = console.wait_key(); }), std::nullopt);
    return k;
  }

  FakeClock clock{LocalTime{1994, 2, 13, 14, 5, 0, 0}};
  MemConsole screen;
  ScriptedLink caller{clock};
  VisitTime time{clock};
  CallerConsole::Terminal terminal;
  CallerConsole console{screen, clock, time, *this};
};

TEST(CallerConsole, EveryLineCarriesThePrefixOnlyWithColour) {
  for (bool colour : {false, true}) {
    Alone t(colour);
    t.console.colour(1, 33, 40);
    t.console.show("One\n\r");
    t.console.show("Two\n\r");
    std::string expected =
        colour ? prefix(33) + "One\n\r" + prefix(33) + "Two\n\r" : "One\n\rTwo\n\r";
    EXPECT_EQ(t.caller.sent(), expected) << "colour " << colour;
    EXPECT_EQ(t.screen.transcript(), "One\n\rTwo\n\r") << "the prefix is not drawn locally";
    EXPECT_EQ(t.screen.textcolor(), colour ? 14 : 7);
  }
}

TEST(CallerConsole, ALineEndsAtANul) {
  Alone t;
  t.console.show(std::string_view("shown\0not shown", 15));
  EXPECT_EQ(t.caller.sent(), "shown");
  EXPECT_EQ(t.screen.transcript(), "shown");
}

TEST(CallerConsole, NothingGoesToTheCallerWithoutALink) {
  Alone t(true);
  CallerConsole::Terminal local = t.terminal;
  local.link = nullptr;
  t.console.set_terminal(local);
  t.console.colour(1, 31, 40);
  t.console.show("Local only");
  t.console.echo("x");
  t.console.to_caller('y');
  EXPECT_EQ(t.caller.sent(), "");
  EXPECT_EQ(t.screen.transcript(), "Local onlyx");
}

TEST(CallerConsole, PrefixSetsTheLocalColours) {
  struct Case {
    std::vector<std::string> prefixes;
    int fore, back;
  };
  const Case cases[] = {
      {{prefix(33)}, 14, 0},                           // yellow
      {{prefix(31), prefix(30)}, 0, 0},                // black text after red
      {{"\x1b[1m\x1b[37m\x1b[44m"}, 15, 1},            // white on blue
      {{"\x1b[0m\x1b[32m\x1b[47m"}, 10, 7},            // light green on grey
      {{"\x1b[0m\x1b[32m\x1b[47m", "\x1b[0m"}, 2, 7},  // 0 clears the bright bit
      {{"\x1b[36m\x1b[1m"}, 11, 0},
      {{"\x1b[38m\x1b[49m"}, 7, 0},  // no such colours: unchanged
      {{"no prefix 31m"}, 7, 0},     // not an escape sequence
  };
  for (const Case& c : cases) {
    Alone t(true);
    for (const std::string& p : c.prefixes) {
      t.console.set_prefix(p);
      t.console.show("x");
    }
    EXPECT_EQ(t.screen.textcolor(), c.fore) << c.prefixes.back();
    EXPECT_EQ(t.screen.textbackground(), c.back) << c.prefixes.back();
  }
}

TEST(CallerConsole, ResetColourIsTheYellowPrefixAloneAndOnlyWithColour) {
  for (bool colour : {false, true}) {
    Alone t(colour);
    t.console.colour(CallerConsole::Hue::red);
    t.console.reset_colour();
    EXPECT_EQ(t.caller.sent(), colour ? prefix(33) : "") << colour;
    t.console.show("x");
    EXPECT_EQ(t.caller.sent(), colour ? prefix(33) + prefix(33) + "x" : "x") << colour;
  }
}

TEST(CallerConsole, DecisionWaitsForAnAllowedKey) {
  Alone t;
  t.screen.push_extended(key::F1);             // a local function key
  t.caller.push_input(std::string("x\0", 2));  // a letter not allowed, a NUL
  t.caller.at(14, 5, 3, "l");
  std::uint8_t key = 0;
  EXPECT_EQ(t.ends([&] { key = t.console.decision("SsLl!"); }), std::nullopt);
  EXPECT_EQ(key, 'l');
  EXPECT_EQ(t.caller.sent(), "") << "ignored keys get no answer";
}

// The keys an arrow or function key sends are no answer, even to a
// question whose answers are the letters they end in.
TEST(CallerConsole, ArrowAndFunctionKeysAreNoAnswer) {
  Alone t;
  t.caller.push_input("\x1b[A\x1bOB\x1b[1;5C\x1b[15~\x1bOD");
  t.caller.at(14, 5, 3, "b");
  std::uint8_t key = 0;
  EXPECT_EQ(t.ends([&] { key = t.console.decision("ABCDabcd~"); }), std::nullopt);
  EXPECT_EQ(key, 'b');
}

// A UTF-8 caller: the door's CP437 text goes out as UTF-8 and the local
// screen keeps the CP437 bytes; the caller's UTF-8 keys come in as CP437.
TEST(CallerConsole, Utf8CallerGetsUtf8AndTypesCp437) {
  for (Charset charset : {Charset::cp437, Charset::utf8}) {
    Alone t(true, charset);
    t.console.colour(1, 33, 40);
    t.console.show("\xc9\xcd\xbb M\x81ller \xe1\xb0\n\r");
    const bool utf8 = charset == Charset::utf8;
    EXPECT_EQ(t.caller.sent(),
              prefix(33) + (utf8 ? "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 M\xc3\xbcller "
                                   "\xc3\x9f\xe2\x96\x91\n\r"
                                 : "\xc9\xcd\xbb M\x81ller \xe1\xb0\n\r"))
        << charset_name(charset);
    EXPECT_EQ(t.screen.transcript(), "\xc9\xcd\xbb M\x81ller \xe1\xb0\n\r");

    t.caller.push_input(utf8 ? "\xc3\xbc\xe2\x82\xac" : "\x81\xee");
    EXPECT_EQ(t.key(), 0x81) << charset_name(charset);
    EXPECT_EQ(t.key(), utf8 ? '?' : 0xee) << "no CP437 form: ?";
  }
}

// A caller's key is echoed on both sides; a local key, which the wait has
// shown on the local screen already, only to the caller.
TEST(CallerConsole, CallerBytePrecedesLocalKeyAndALocalKeyIsShownOnce) {
  Alone t;
  t.screen.push_key('L');
  t.caller.push_input("C");
  EXPECT_EQ(t.key(), 'C');
  EXPECT_EQ(t.screen.transcript(), "") << "a caller's key is not shown by the wait";
  t.console.echo_key('C');
  EXPECT_EQ(t.key(), 'L');
  EXPECT_EQ(t.screen.transcript(), "CL") << "a local key shows on the local screen";
  t.console.echo_key('L');
  EXPECT_EQ(t.screen.transcript(), "CL") << "and is not shown twice";
  EXPECT_EQ(t.caller.sent(), "CL");
}

// Every byte is a key of its own, but ESC, which begins the sequence of an
// arrow or function key (here cut short by the control byte after it, a
// key again), DEL, which is a backspace, and 0xFF.
TEST(CallerConsole, EveryByteFromTheCallerComesThroughButEscDelAndTheNoKeyValue) {
  Alone t;
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  t.caller.push_input(all);
  for (int b = 0; b < 255; ++b) {
    if (b == 0x1b) continue;
    std::uint8_t key = 0;
    ASSERT_EQ(t.ends([&] { key = t.console.wait_key(); }), std::nullopt);
    ASSERT_EQ(key, b == 0x7f ? 8 : b);
  }
  // 0xFF is the console's "no key": it is passed over like silence, and the
  // caller's hang-up after it ends the visit.
  t.caller.drop_carrier_when_drained(true);
  EXPECT_EQ(t.ends([&] { t.console.wait_key(); }), Why::carrier_lost);
  EXPECT_EQ(t.screen.transcript(), "CARRIER LOST\n\r");
  EXPECT_EQ(t.caller.sent(), "") << "local screen only";
}

TEST(CallerConsole, EachWaitStartsANewIdleCount) {
  Alone t;
  t.caller.at(14, 7, 30, "a");  // two and a half minutes into the first wait
  EXPECT_EQ(t.key(), 'a');
  // The second wait starts at 14:07:30: its third change is at 14:10.
  t.caller.at(14, 9, 59, "b");
  EXPECT_EQ(t.key(), 'b');
  EXPECT_EQ(t.caller.sent().find("Hey!!"), std::string::npos);
}

// How each wait ends the visit, and what it says first.
TEST(CallerConsole, AWaitThatCannotGoOnSaysWhy) {
  {
    Alone t;  // no key: warned at the third minute change, ended at the fourth
    EXPECT_EQ(t.ends([&] { t.console.wait_key(); }), Why::idle);
    EXPECT_EQ(t.caller.sent(), "\n\rHey!!  Where are you ???\n\r\a\a\a");
    EXPECT_EQ(t.clock.now().minute, 9);
  }
  {
    Alone t;
    t.screen.push_key(key::Esc);
    EXPECT_EQ(t.ends([&] { t.console.wait_key(); }), Why::local_escape);
  }
  {
    Alone t;
    t.clock.set(LocalTime{1994, 2, 13, 15, 5, 0, 0});  // the hour is over
    EXPECT_EQ(t.ends([&] { t.console.wait_key(); }), Why::time_up);
    EXPECT_EQ(t.caller.sent(), "\n\r             Time's Up!!!!!\n\r");
  }
  {
    Alone t;  // a minute left, running out during the wait: no message
    t.clock.set(LocalTime{1994, 2, 13, 15, 4, 0, 0});
    EXPECT_EQ(t.ends([&] { t.console.wait_key(); }), Why::time_up);
    EXPECT_EQ(t.caller.sent(), "");
    EXPECT_EQ(t.clock.now().minute, 5);
  }
  {
    Alone t;  // a caller at the console whose keyboard has ended
    CallerConsole::Terminal local = t.terminal;
    local.keys_from_line = false;
    t.console.set_terminal(local);
    t.caller.push_input("a");  // nothing on the link is read
    EXPECT_EQ(t.ends([&] { t.console.wait_key(); }), Why::keyboard_ended);
  }
}

TEST(CallerConsole, ACallerAtTheConsoleTypesLocally) {
  Alone t;
  CallerConsole::Terminal local = t.terminal;
  local.keys_from_line = false;
  local.count = VisitTime::Count::fixed;
  t.console.set_terminal(local);
  t.caller.push_input("a");  // nothing on the link is read
  t.screen.push_keys("z");
  EXPECT_EQ(t.key(), 'z');
  EXPECT_EQ(t.time.left(), 35) << "the time is kept as the terminal says";
}

TEST(CallerConsole, CarrierIsTheLinksStatus) {
  Alone t;
  EXPECT_TRUE(t.console.carrier());
  t.caller.set_carrier(false);
  EXPECT_FALSE(t.console.carrier());
  t.caller.set_carrier(true);
  CallerConsole::Terminal none = t.terminal;
  none.link = nullptr;
  t.console.set_terminal(none);
  EXPECT_FALSE(t.console.carrier()) << "no link, no caller";
}

// A caller on COM1 who logged on at 14:05 with 60 minutes, at 14:05:00.
struct Visit : InProcessDoor {
  Visit() { put_bbs(caller_config(), {protocol('Z', "ZMODEM-BATCH", "Batch")}, at_1405()); }
  // The menu has been left with a protocol: the selection asks for a file.
  bool chose_protocol() const {
    return screen.transcript().find("\n\rEnter Filename for transfer\n\r") != std::string::npos;
  }
  // The time of the exit line of the system log ("" when there is none).
  std::string exit_time() const {
    std::string l = log();
    std::size_t at = l.find("  VESKALIN Exited");
    return at == std::string::npos ? "" : l.substr(at - 5, 5);
  }
};

// The door tells the console the character set of the command line: the
// caller reads the menu and types its key in UTF-8.
TEST(ConsoleCharset, TheCommandLinesCharsetReachesTheCaller) {
  InProcessDoor t;
  t.put_bbs(caller_config(), {protocol('\x81', "M\x81ller", "Batch")}, at_1405());
  t.caller.push_input("\xc3\xbc");
  EXPECT_EQ(t.run({"--charset=utf-8"}), 0);
  const std::string& sent = t.caller.sent();
  EXPECT_NE(sent.find("     \xc3\xbc.  M\xc3\xbcller   Batch\n\r"), std::string::npos);
  EXPECT_EQ(sent.find("\x81"), std::string::npos) << "no CP437 byte reaches the caller";
  EXPECT_NE(sent.find("\n\rEnter Filename for transfer\n\r"), std::string::npos)
      << "the key typed in UTF-8 chose the protocol";
}

// The visit takes VESKALIN_CHARSET from its environment, the option winning
// over it; a variable that names no character set is told to the sysop.
TEST(ConsoleCharset, TheVisitReadsTheVariable) {
  struct Case {
    std::vector<std::string> args;
    bool told;
  };
  const std::string problem =
      "VESKALIN_CHARSET=latin1: not a character set (cp437 or utf-8); ignored, the caller gets "
      "cp437";
  for (const Case& c : {Case{{}, true}, Case{{"--charset=utf-8"}, false}}) {
    InProcessDoor t;
    std::vector<std::string> told;
    t.door.tell_sysop_through([&](const std::string& why) { told.push_back(why); });
    setenv("VESKALIN_CHARSET", "latin1", 1);
    t.run(c.args);
    unsetenv("VESKALIN_CHARSET");
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front() == problem, c.told) << told.front();
  }
}

// The idle watch counts changes of the clock's minute from the start of the
// wait: the warning at the third, the end at the fourth.
TEST(ConsoleIdle, WarningAtTheThirdMinuteChangeEndAtTheFourth) {
  struct Case {
    const char* what;
    int key_h, key_m, key_s;  // when the caller types '!', or -1
    bool warned;
    const char* ends;
  };
  const Case cases[] = {
      {"no key at all", -1, 0, 0, true, "14:09"},
      {"a key just before the third change", 14, 7, 59, false, "14:07"},
      {"a key after the warning", 14, 8, 30, true, "14:08"},
  };
  for (const Case& c : cases) {
    Visit t;
    if (c.key_h >= 0) t.caller.at(c.key_h, c.key_m, c.key_s, "!");
    EXPECT_EQ(t.run(), 0);
    const std::string warning =
        prefix(37) + "\n\rHey!!  Where are you ???\n\r" + prefix(37) + "\a\a\a";
    const std::string& sent = t.caller.sent();
    EXPECT_EQ(sent.find(warning) != std::string::npos, c.warned) << c.what;
    if (c.warned) {
      // Right after the menu's last line, and nothing but the goodbye after it.
      EXPECT_EQ(sent.substr(sent.find(warning)),
                warning + prefix(37) + "\n\rReturning you to the BBS......\n\r")
          << c.what;
    }
    EXPECT_EQ(t.exit_time(), c.ends) << c.what;
    EXPECT_FALSE(t.chose_protocol());
  }
}

TEST(ConsoleCarrier, LostAtTheMenuEndsTheVisitCleanly) {
  Visit t;
  t.caller.drop_carrier_when_drained(true);
  EXPECT_EQ(t.run(), 0);
  EXPECT_NE(t.screen.transcript().find("CARRIER LOST\n\r"), std::string::npos);
  EXPECT_EQ(t.caller.sent().find("CARRIER LOST"), std::string::npos) << "local screen only";
  EXPECT_NE(t.log().find("14:05  Carrier lost, the visit ends\r\n"), std::string::npos);
  EXPECT_EQ(t.exit_time(), "14:05");
  EXPECT_EQ(t.caller.released(), 1) << "the port is released at the end";
}

TEST(ConsoleCarrier, NoLinkMeansNoCarrier) {
  Visit t;
  t.owned_link.reset();  // the link cannot be opened
  EXPECT_EQ(t.run(), 0);
  EXPECT_NE(t.screen.transcript().find("CARRIER LOST"), std::string::npos);
  EXPECT_EQ(t.exit_time(), "14:05");
}

TEST(ConsoleLocalKeyboard, EscEndsTheVisitWhileACallerIsOnline) {
  Visit t;
  t.screen.push_key(key::Esc);
  t.caller.at(14, 6, 0, "Z");
  EXPECT_EQ(t.run(), 0);
  EXPECT_FALSE(t.chose_protocol());
  EXPECT_EQ(t.exit_time(), "14:05");
  EXPECT_NE(t.caller.sent().find("Returning you to the BBS......"), std::string::npos);
}

TEST(ConsoleLocalKeyboard, LocalCallerChoosesWithTheKeyboard) {
  Visit t;
  ExitInfo local = at_1405();
  local.baud = 0;
  t.fs.put("EXITINFO.BBS", exitinfo_bytes(local));
  t.caller.push_input("!");         // nothing on the port is read
  t.screen.push_extended(key::F1);  // an extended key is passed over whole
  t.screen.push_keys("z");
  EXPECT_EQ(t.run(), 0);
  EXPECT_TRUE(t.chose_protocol());
}

// A caller at the console whose keyboard input ends (standard input closed)
// can never type again: the visit ends as ESC ends it, instead of hanging.
TEST(ConsoleLocalKeyboard, EndOfLocalInputEndsALocalVisitAsEsc) {
  Visit t;
  ExitInfo local = at_1405();
  local.baud = 0;
  t.fs.put("EXITINFO.BBS", exitinfo_bytes(local));
  EXPECT_EQ(t.run(), 0);
  EXPECT_FALSE(t.chose_protocol());
  EXPECT_EQ(t.exit_time(), "14:05");
}

// A drop file reporting a caller on the line while no serial port is set
// up: there is no port to poll, so the caller is taken as a local one.
TEST(ConsoleLocalKeyboard, PortZeroWithACallerReadsTheLocalKeyboard) {
  Visit t;
  config_rec c = caller_config();
  c.port = 0;
  t.fs.put("VESKALIN.CFG", encode(c));
  t.caller.push_input("!");
  t.screen.push_keys("Z");
  EXPECT_EQ(t.run(), 0);
  EXPECT_EQ(t.link_opens, 0);
  EXPECT_TRUE(t.chose_protocol());
  // The status bar: the drop file's speed is kept, and the time.
  EXPECT_EQ(t.screen.text_at(68, 24, 12), "BAUD : 2400 ");
  EXPECT_EQ(t.screen.text_at(68, 25, 12), "TIME : 35   ");
}

// Time already used up when a key wait begins: the wait says so and ends
// the visit, rather than returning "no key" for ever.
TEST(ConsoleTime, UsedUpAsTheWaitBeginsEndsTheVisit) {
  // A caller at the console makes no time test in the key wait: the menu
  // itself refuses the key once the time is up.
  for (std::uint16_t baud : {2400, 0}) {
    Visit t;
    ExitInfo late = at_1405();
    late.logon = "12:00";  // 60 minutes from 12:00 are over at 14:05
    late.baud = baud;
    t.fs.put("EXITINFO.BBS", exitinfo_bytes(late));
    t.caller.push_input("Z");
    t.screen.push_keys("Z");
    EXPECT_EQ(t.run(), 0);
    EXPECT_FALSE(t.chose_protocol()) << baud;
    const std::string& sent = t.caller.sent();
    const std::string tail = prefix(37) + "\n\r             Time's Up!!!!!\n\r" + prefix(37) +
                             "\n\rReturning you to the BBS......\n\r";
    ASSERT_GE(sent.size(), tail.size());
    EXPECT_EQ(sent.substr(sent.size() - tail.size()), tail) << baud;
  }
}

TEST(ConsoleTime, RunningOutDuringTheWaitEndsItWithoutAMessage) {
  Visit t;
  ExitInfo info = at_1405();
  info.tmlimit = 2;  // over at 14:07
  t.fs.put("EXITINFO.BBS", exitinfo_bytes(info));
  EXPECT_EQ(t.run(), 0);
  EXPECT_EQ(t.exit_time(), "14:07");
  EXPECT_EQ(t.caller.sent().find("Time's Up"), std::string::npos);
  EXPECT_EQ(t.caller.sent().find("Hey!!"), std::string::npos);
}

}  // namespace
}  // namespace vk::testing
