// The terminal console as a sysop meets it: vk_console_probe runs in a tmux
// pane of 80x25; keys go in with send-keys and the screen comes back with
// capture-pane.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "testing/temp_dir.h"

namespace vk {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

class TerminalConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    socket_ = "vk_probe_" + std::to_string(getpid());
  }
  void TearDown() override {
    if (!socket_.empty()) run(tmux("kill-server") + " 2>/dev/null");
  }

  std::string tmux(const std::string& args) const { return "tmux -u -L " + socket_ + " " + args; }
  // Starts the probe in a pane of the given size; after it ends, the pane
  // records the terminal modes it left behind. Each start has a server of
  // its own: a new session on the socket of a server just killed can reach
  // that server while it is still going away.
  void start(int width, int height) {
    socket_ = "vk_probe_" + std::to_string(getpid()) + "_" + std::to_string(++starts_);
    const std::string probe = std::string(VK_BIN_DIR) + "/vk_console_probe";
    const std::string inner = probe + " " + dir_ / "keys" + "; stty -a > " + dir_ / "stty.tmp" +
                              "; mv " + dir_ / "stty.tmp" + " " + dir_ / "stty" + "; sleep 60";
    run(tmux("new-session -d -x " + std::to_string(width) + " -y " + std::to_string(height) +
             " -s probe \"" + inner + "\""));
  }
  std::string screen(bool colours = false) const {
    return run(tmux(std::string("capture-pane -p ") + (colours ? "-e " : "") + "-t probe"));
  }
  bool wait_for_screen(const std::string& text) const {
    for (int i = 0; i < 200; ++i) {
      if (screen().find(text) != std::string::npos) return true;
      usleep(25000);
    }
    return false;
  }
  bool wait_for_file(const std::string& name) const {
    for (int i = 0; i < 200; ++i) {
      if (dir_.has(name)) return true;
      usleep(25000);
    }
    return false;
  }
  void keys(const std::string& names) const { run(tmux("send-keys -t probe " + names)); }
  // The terminal modes after the probe ended: line editing and echo back on.
  void expect_terminal_restored() const {
    ASSERT_TRUE(wait_for_file("stty"));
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
  std::string socket_;
  int starts_ = 0;
};

TEST_F(TerminalConsoleTest, DecodesKeysAndDrawsThePcScreen) {
  start(80, 25);
  ASSERT_TRUE(wait_for_screen("READY")) << screen();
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
  ASSERT_TRUE(wait_for_screen("KEYS: 0 59 0 81 0 72 27 8 0 71")) << screen();
  keys("q");
  expect_terminal_restored();
  EXPECT_EQ(dir_.read("keys"), "0 59 0 81 0 72 27 8 0 71 113 ");
}

TEST_F(TerminalConsoleTest, AFatalSignalStillRestoresTheTerminal) {
  for (const char* key : {"k", "s"}) {  // SIGTERM, SIGSEGV
    SCOPED_TRACE(key);
    start(80, 25);
    ASSERT_TRUE(wait_for_screen("READY")) << screen();
    keys(key);
    expect_terminal_restored();
    EXPECT_EQ(dir_.read("keys"), std::to_string(key[0]) + " ");
    run(tmux("kill-server"));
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
