// The local visit of the demonstration BBS (scripts/demo) on a real
// terminal of 80x24, the most common size: the door draws its screen, the
// status bar on the terminal's last two lines, takes each key as it is
// pressed, and once the visit is over and the terminal is given back a
// line says how it went.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testing/example_bbs.h"
#include "testing/tmux.h"

namespace vk {
namespace {

std::vector<std::string> rows_of(const std::string& screen) {
  std::vector<std::string> rows;
  std::istringstream in(screen);
  for (std::string row; std::getline(in, row);) rows.push_back(row);
  return rows;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(E2eLocalScreen, AVisitOnAnEightyByTwentyFourTerminal) {
  if (!e2e::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
  ExampleBbs bbs;
  const std::string dir = (bbs.dir.path() / "bbs").string();
  std::string command = "cd " + e2e::quoted(dir);
  for (const std::string& e : bbs.env) command += " && export " + e2e::quoted(e);
  command += " && " + e2e::quoted(std::string(VK_BIN_DIR) + "/veskalin") +
             " --dropfile=LOCAL/DOOR32.SYS 2>.stderr; sleep 60";
  e2e::Tmux term;
  ASSERT_TRUE(term.start(command, 80, 24));
  ASSERT_TRUE(term.shows("<!> to QUIT"));
  std::vector<std::string> rows = rows_of(term.screen());
  ASSERT_EQ(rows.size(), 24u) << term.screen();
  // The bar: level, points and totals on its first line, the caller on
  // its second, the terminal's last two.
  EXPECT_NE(rows[22].find("Level 100"), std::string::npos) << term.screen();
  EXPECT_NE(rows[22].find("Pts: 20"), std::string::npos) << term.screen();
  EXPECT_NE(rows[23].find("DEMO SYSOP"), std::string::npos) << term.screen();
  EXPECT_EQ(term.screen().find("The screen must be"), std::string::npos);

  // A key counts as it is pressed, with no Enter, and shows once.
  term.text("D");
  EXPECT_TRUE(term.shows("Enter Filename for transfer"));
  term.text("TETRIS.ZIP");
  term.keys("Enter");
  EXPECT_TRUE(term.shows("Download this file? (Y/n)"));
  EXPECT_EQ(count(term.screen(), "TETRIS.ZIP"), 2u) << term.screen();  // typed, then offered
  EXPECT_NE(term.screen().find("TETRIS.ZIP  30000 Bytes  3 Point File"), std::string::npos);
  term.text("N");
  term.text("!");
  // The terminal's own screen is back: the door's last words are a line
  // that stays.
  EXPECT_TRUE(term.shows("veskalin: visit of DEMO SYSOP ended; files down 0, up 0; points 20"));
  EXPECT_EQ(read_file(bbs.dir / "bbs/.stderr"), "");
}

}  // namespace
}  // namespace vk
