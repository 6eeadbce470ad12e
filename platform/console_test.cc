// The text-screen model on the in-memory console, and the transcript backend.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "platform/mem_console.h"
#include "platform/transcript_console.h"

namespace vk {
namespace {

// The window's rows as text, for comparing whole areas at once.
std::vector<std::string> rows(const Console& c, int left, int top, int right, int bottom) {
  std::vector<std::string> out;
  for (int y = top; y <= bottom; ++y) out.push_back(c.text_at(left, y, right - left + 1));
  return out;
}

TEST(ConsoleTest, PositionsAreRelativeToTheWindow) {
  MemConsole c;
  c.window(10, 5, 20, 8);
  EXPECT_EQ(c.wherex(), 1);
  EXPECT_EQ(c.wherey(), 1);
  c.gotoxy(2, 3);
  c.cputs("AB");
  EXPECT_EQ(c.text_at(11, 7, 2), "AB");
  EXPECT_EQ(c.wherex(), 4);
  EXPECT_EQ(c.wherey(), 3);
  // Outside the window: ignored, the cursor stays.
  for (auto [x, y] : {std::pair{0, 1}, {1, 0}, {12, 1}, {1, 5}, {-3, 2}}) {
    c.gotoxy(x, y);
    EXPECT_EQ(c.wherex(), 4);
    EXPECT_EQ(c.wherey(), 3);
  }
  c.gotoxy(11, 3);
  c.putch('Z');
  EXPECT_EQ(c.cell(20, 7).ch, 'Z');
  EXPECT_EQ(c.wherex(), 1);
  EXPECT_EQ(c.wherey(), 4);
  // A window that does not fit the screen is refused.
  c.window(70, 1, 81, 25);
  EXPECT_EQ(c.screen().win_left, 10);
  c.window(5, 5, 4, 6);
  EXPECT_EQ(c.screen().win_left, 10);
}

TEST(ConsoleTest, TextWrapsAndScrollsInsideTheWindowOnly) {
  MemConsole c;
  c.cputs("outside");
  c.window(3, 2, 7, 4);  // five columns, three rows
  c.cputs("abcdefg");
  EXPECT_EQ(rows(c, 3, 2, 7, 4), (std::vector<std::string>{"abcde", "fg   ", "     "}));
  EXPECT_EQ(c.wherex(), 3);
  EXPECT_EQ(c.wherey(), 2);
  c.cputs("\r\n12\r\n34");
  EXPECT_EQ(rows(c, 3, 2, 7, 4), (std::vector<std::string>{"fg   ", "12   ", "34   "}));
  // Writing the last cell of the window wraps and scrolls.
  c.gotoxy(5, 3);
  c.putch('!');
  EXPECT_EQ(rows(c, 3, 2, 7, 4), (std::vector<std::string>{"12   ", "34  !", "     "}));
  EXPECT_EQ(c.wherex(), 1);
  EXPECT_EQ(c.wherey(), 3);
  EXPECT_EQ(c.text_at(1, 1, 7), "outside");
  EXPECT_EQ(c.text_at(1, 2, 2), "  ");
  EXPECT_EQ(c.text_at(8, 3, 1), " ");
}

TEST(ConsoleTest, ControlBytes) {
  MemConsole c;
  c.window(1, 1, 10, 3);
  c.cputs("abc\bX");  // BS moves back, the next byte overwrites
  EXPECT_EQ(c.text_at(1, 1, 4), "abX ");
  c.cputs("\rY");
  EXPECT_EQ(c.text_at(1, 1, 3), "YbX");
  c.cputs("\nZ");  // LF goes down without returning
  EXPECT_EQ(c.text_at(2, 2, 1), "Z");
  c.gotoxy(1, 3);
  c.cputs("\b\a\a");
  EXPECT_EQ(c.wherex(), 1);
  EXPECT_EQ(c.bells(), 2);
  EXPECT_EQ(c.text_at(1, 3, 2), "  ");  // the bell draws nothing
  EXPECT_EQ(c.transcript(), "abc\bX\rY\nZ\b\a\a");
}

TEST(ConsoleTest, ColoursAreKeptPerCell) {
  MemConsole c;
  c.textcolor(14);
  c.textbackground(1);
  c.cputs("A");
  c.textcolor(31);  // only the low four bits count
  c.textbackground(12);
  c.cputs("B");
  EXPECT_EQ(c.cell(1, 1), (Cell{'A', 14, 1}));
  EXPECT_EQ(c.cell(2, 1), (Cell{'B', 15, 4}));
  c.window(1, 2, 80, 3);
  c.textbackground(2);
  c.clrscr();
  EXPECT_EQ(c.cell(40, 3), (Cell{' ', 15, 2}));
  EXPECT_EQ(c.cell(40, 4), (Cell{' ', 7, 0}));
  c.gotoxy(5, 1);
  c.textbackground(3);
  c.clreol();
  EXPECT_EQ(c.cell(4, 2).bg, 2);
  EXPECT_EQ(c.cell(5, 2).bg, 3);
  EXPECT_EQ(c.cell(80, 2).bg, 3);
  EXPECT_EQ(c.cell(5, 3).bg, 2);
  // Scrolling fills the new row with the current background.
  c.textbackground(5);
  c.gotoxy(1, 2);
  c.cputs("\n");
  EXPECT_EQ(c.cell(1, 3).bg, 5);
}

TEST(ConsoleTest, SaveAndRestoreTheWholeScreen) {
  MemConsole c;
  c.window(5, 5, 30, 10);
  c.textcolor(12);
  c.cputs("before");
  Screen saved = c.save();
  c.window(1, 1, 80, 25);
  c.textcolor(7);
  c.clrscr();
  c.cputs("over it all");
  c.restore(saved);
  EXPECT_EQ(c.text_at(5, 5, 6), "before");
  EXPECT_EQ(c.text_at(1, 1, 4), "    ");
  EXPECT_EQ(c.cell(5, 5).fg, 12);
  EXPECT_EQ(c.textcolor(), 12);
  EXPECT_EQ(c.wherex(), 7);
  c.cputs("!");
  EXPECT_EQ(c.text_at(5, 5, 7), "before!");
}

TEST(ConsoleTest, FormattedOutputOfAnyLength) {
  MemConsole c;
  std::string long_text(300, 'x');
  c.cprintf("%-5s|%3d|%s", "ab", 7, long_text.c_str());
  EXPECT_EQ(c.text_at(1, 1, 12), "ab   |  7|xx");
  EXPECT_EQ(c.transcript().size(), 10u + 300u);
  EXPECT_EQ(c.text_at(1, 4, 80), std::string(70, 'x') + std::string(10, ' '));
}

TEST(ConsoleTest, KeysComeAsDosGivesThem) {
  MemConsole c;
  c.push_keys("y");
  c.push_extended(key::F1);
  c.push_key(key::Enter);
  EXPECT_TRUE(c.key_waiting());
  for (int expected : {int('y'), 0, key::F1, key::Enter}) EXPECT_EQ(c.read_key(), expected);
  EXPECT_FALSE(c.key_waiting());
  EXPECT_EQ(c.read_key(), -1);
}

TEST(TranscriptConsoleTest, WritesExactlyTheBytesAndReadsKeysToTheEnd) {
  int out[2], keys[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(keys), 0);
  {
    TranscriptConsole c(out[1], keys[0]);
    EXPECT_EQ(c.wait_fd(), keys[0]);
    c.window(10, 10, 20, 12);
    c.gotoxy(3, 2);  // positions move nothing in the transcript
    c.textcolor(4);
    c.cputs("Hi\r\n\a");
    c.cprintf("%d", 42);
    EXPECT_FALSE(c.key_waiting());
    ASSERT_EQ(write(keys[1], "k\x1b", 2), 2);
    close(keys[1]);
    EXPECT_TRUE(c.key_waiting());
    EXPECT_EQ(c.read_key(), 'k');
    EXPECT_EQ(c.read_key(), 27);
    EXPECT_EQ(c.read_key(), -1);
    EXPECT_EQ(c.read_key(), -1);
    EXPECT_FALSE(c.key_waiting());
  }
  close(out[1]);
  char buf[64];
  ssize_t n = read(out[0], buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "Hi\r\n\a42");
  close(out[0]);
  close(keys[0]);
  // A reader that went away loses the output; the program goes on.
  ASSERT_EQ(pipe(out), 0);
  close(out[0]);
  TranscriptConsole orphan(out[1], -1);
  orphan.cputs("nobody reads this\r\n");
  close(out[1]);
  TranscriptConsole none(-1, -1);
  EXPECT_FALSE(none.key_waiting());
  EXPECT_EQ(none.read_key(), -1);
}

// What can be read from `fd` now, without waiting.
std::string available(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// An output pipe whose reading end does not wait, and a pipe of keys.
struct Pipes {
  Pipes() {
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::pipe(keys), 0);
    EXPECT_EQ(::fcntl(out[0], F_SETFL, O_NONBLOCK), 0);
  }
  ~Pipes() {
    for (int fd : {out[0], out[1], keys[0], keys[1]}) ::close(fd);
  }
  int out[2] = {-1, -1};
  int keys[2] = {-1, -1};
};

// Each line is out at its end; a line still open goes out on refresh, before
// a key is looked for or read (a prompt is seen before the wait for its
// answer), and when the console goes.
TEST(TranscriptConsoleTest, EveryByteIsOutWhenItIsWanted) {
  Pipes p;
  {
    TranscriptConsole con(p.out[1], p.keys[0]);
    con.cputs("first line\r\nsecond");
    EXPECT_EQ(available(p.out[0]), "first line\r\n");
    con.refresh();
    EXPECT_EQ(available(p.out[0]), "second");

    con.cputs("Your choice? ");
    EXPECT_FALSE(con.key_waiting());
    EXPECT_EQ(available(p.out[0]), "Your choice? ");
    con.cputs("Again? ");
    ASSERT_EQ(::write(p.keys[1], "y", 1), 1);
    EXPECT_EQ(con.read_key(), 'y');
    EXPECT_EQ(available(p.out[0]), "Again? ");

    con.cputs("last, without a line end");
  }
  EXPECT_EQ(available(p.out[0]), "last, without a line end");
}

// Long text with no line end is not held back without bound, and comes out
// whole and in order.
TEST(TranscriptConsoleTest, LongTextComesOutWholeAndInOrder) {
  Pipes p;
  std::string text;
  for (int i = 0; i < 20000; ++i) text += static_cast<char>('a' + i % 26);
  std::string got;
  {
    TranscriptConsole con(p.out[1], -1);
    for (char c : text) {
      con.putch(static_cast<std::uint8_t>(c));
      got += available(p.out[0]);
    }
    EXPECT_GT(got.size(), text.size() / 2);
  }
  got += available(p.out[0]);
  EXPECT_EQ(got, text);
}

}  // namespace
}  // namespace vk
