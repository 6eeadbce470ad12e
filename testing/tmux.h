// A program met on a real terminal: a tmux server of its own with one
// window running a shell command, its keys sent and its screen read; and
// the command that runs one of the programs there and leaves how it ended.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testing/run.h"

namespace vk::e2e {

class Tmux {
 public:
  // A socket per object: a new server could otherwise meet the one just
  // killed.
  Tmux() : socket_("vk-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(count()++)) {}
  ~Tmux() { tmux("kill-server"); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  static bool available() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

  bool start(const std::string& command, int width = 80, int height = 25) {
    return tmux("new-session -d -s vk -x " + std::to_string(width) + " -y " +
                std::to_string(height) + " " + quoted(command)) == 0;
  }
  // Key names as tmux knows them (Enter, F1, NPage), or literal text.
  void keys(const std::string& names) { tmux("send-keys -t vk " + names); }
  void text(const std::string& literal) { tmux("send-keys -t vk -l " + quoted(literal)); }
  std::string screen() {
    std::string out;
    FILE* p = ::popen(("tmux -L " + socket_ + " capture-pane -p -t vk 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
    return out;
  }
  // Waits (up to 15 seconds) until the screen shows `text`; a failure gives
  // the screen as it was.
  ::testing::AssertionResult shows(const std::string& text) {
    for (int i = 0; i < 300; ++i) {
      if (screen().find(text) != std::string::npos) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ::testing::AssertionFailure() << "the screen never showed \"" << text << "\":\n"
                                         << screen();
  }
  // Waits (up to 15 seconds) until the program, and so the session, has ended.
  bool ended() {
    for (int i = 0; i < 300; ++i) {
      if (tmux("has-session -t vk") != 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  int tmux(const std::string& args) {
    return std::system(("tmux -L " + socket_ + " " + args + " >/dev/null 2>&1").c_str());
  }
  static int& count() {
    static int n = 0;
    return n;
  }
  std::string socket_;
};

// Waits (up to 15 seconds) until `done` gives true.
inline bool wait_for(const std::function<bool()>& done) {
  for (int i = 0; i < 300; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The shell command for a window that runs build/bin/<program> in `dir`
// with the settings `env` (NAME=value) exported, and leaves there once it
// has ended: its standard error in .stderr, its exit status in .status, and
// "same" in .tty when the terminal's settings came back as they were. The
// window then stays a minute, for its screen to be read.
inline std::string terminal_run(const std::filesystem::path& dir, const std::string& program,
                                const std::vector<std::string>& env = {}) {
  std::string command = "cd " + quoted(dir.string());
  for (const std::string& e : env) command += " && export " + quoted(e);
  return command + " && before=$(stty -g) && " + quoted(std::string(VK_BIN_DIR) + "/" + program) +
         " 2>.stderr; echo $? >.status; [ \"$before\" = \"$(stty -g)\" ] && echo same >.tty;"
         " sleep 60";
}

// Waits (up to 15 seconds) until the program that terminal_run's command
// runs in `dir` has ended and the terminal's settings came back as they
// were: until its .tty is there.
inline bool terminal_given_back(const std::filesystem::path& dir) {
  return wait_for([&] { return std::filesystem::exists(dir / ".tty"); });
}

}  // namespace vk::e2e
