// The terminal console as a sysop meets it: vk_console_probe runs in a tmux
// window of 80x25 (testing/tmux.h); keys go in with send-keys and the
// screen comes back with capture-pane.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>

#include "testing/file_events.h"
#include "testing/temp_dir.h"
#include "testing/tmux.h"

namespace vk {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class TerminalConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!e2e::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
  }

  // Starts the probe in a window of the given size; after it ends, the
  // window records the terminal modes it left behind. Each start has a
  // server of its own (and the last one's ends).
  void start(int width, int height) {
    term_.reset();
    term_ = std::make_unique<e2e::Tmux>();
    const std::string probe = std::string(VK_BIN_DIR) + "/vk_console_probe";
    const std::string inner = probe + " " + dir_ / "keys" + "; stty -a > " + dir_ / "stty.tmp" +
                              "; mv " + dir_ / "stty.tmp" + " " + dir_ / "stty" + "; sleep 60";
    ASSERT_TRUE(term_->start(inner, width, height));
  }
  void stop() { term_.reset(); }
  std::string screen(bool colours = false) const { return term_->screen(colours); }
  ::testing::AssertionResult shows(const std::string& text) const { return term_->shows(text); }
  void keys(const std::string& names) const { term_->keys(names); }
  // The terminal modes after the probe ended: line editing and echo back on.
  void expect_terminal_restored() const {
    ASSERT_TRUE(e2e::await_file(dir_ / "stty", 15000));
    std::istringstream words(dir_.read("stty"));
    std::string w;
    bool icanon = false, echo = false;
    while (words >> w) {
      icanon = icanon || w == "icanon";
      echo = echo || w == "echo";
      EXPECT_NE(w, "-icanon");
      EXPECT_NE(w, "-echo");
    }
    EXPECT_TRUE(icanon);
    EXPECT_TRUE(echo);
  }

  TempDir dir_;
  std::unique_ptr<e2e::Tmux> term_;
};

TEST_F(TerminalConsoleTest, DecodesKeysAndDrawsThePcScreen) {
  start(80, 25);
  ASSERT_TRUE(shows("READY")) << screen();
  std::string shown = screen();
  EXPECT_THAT(shown, HasSubstr("         \u2554\u2550\u2550\u2550\u2550\u2550\u2557\n"));
  EXPECT_THAT(shown, HasSubstr("         \u2551PROBE\u2551\n"));
  EXPECT_THAT(shown, HasSubstr("         \u255a\u2550\u2550\u2550\u2550\u2550\u255d\n"));
  // Yellow on blue, drawn as a bright colour.
  std::string coloured = screen(true);
  std::size_t at = coloured.find("PROBE");
  ASSERT_NE(at, std::string::npos);
  std::string before = coloured.substr(at > 40 ? at - 40 : 0, 40);
  EXPECT_THAT(before, HasSubstr("44m"));
  EXPECT_TRUE(before.find("93m") != std::string::npos || before.find("1m") != std::string::npos)
      << before;

  for (const char* k : {"F1", "NPage", "Up", "Escape"}) {
    keys(k);
    usleep(100000);  // longer than the ESC delay, so that ESC stands alone
  }
  keys("BSpace");
  keys("Home");
  ASSERT_TRUE(shows("KEYS: 0 59 0 81 0 72 27 8 0 71")) << screen();
  keys("q");
  expect_terminal_restored();
  EXPECT_EQ(dir_.read("keys"), "0 59 0 81 0 72 27 8 0 71 113 ");
}

TEST_F(TerminalConsoleTest, AFatalSignalStillRestoresTheTerminal) {
  for (const char* key : {"k", "s"}) {  // SIGTERM, SIGSEGV
    SCOPED_TRACE(key);
    start(80, 25);
    ASSERT_TRUE(shows("READY")) << screen();
    keys(key);
    expect_terminal_restored();
    EXPECT_EQ(dir_.read("keys"), std::to_string(key[0]) + " ");
    stop();
    ::unlink((dir_ / "stty").c_str());
  }
}

TEST_F(TerminalConsoleTest, ATerminalSmallerThan80x25IsRefused) {
  start(79, 30);
  expect_terminal_restored();
  EXPECT_THAT(dir_.read("keys"), HasSubstr("ERROR: The screen must be at least 80x25"));
  EXPECT_THAT(screen(), Not(HasSubstr("READY")));
}

}  // namespace
}  // namespace vk
