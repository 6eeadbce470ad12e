// A program met on a real terminal: a tmux server of its own with one
// window running a shell command, its keys sent and its screen read; and
// the command that runs one of the programs there and leaves how it ended.
//
// The waits wake on events, never after a pause: whatever the window shows
// is also appended to a file (pipe-pane) whose changes are watched, so the
// screen is read again each time it may have changed; the end of the
// program is the end of the server, watched through a pidfd.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/file_events.h"
#include "testing/run.h"
#include "testing/temp_dir.h"

namespace vk::e2e {

class Tmux {
 public:
  // A socket per object: a new server could otherwise meet the one just
  // killed.
  Tmux() : socket_("vk-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(count()++)) {}
  ~Tmux() {
    tmux("kill-server");
    if (server_ >= 0) ::close(server_);
  }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  static bool available() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

  bool start(const std::string& command, int width = 80, int height = 25) {
    if (tmux("new-session -d -s vk -x " + std::to_string(width) + " -y " + std::to_string(height) +
             " " + quoted(command)) != 0)
      return false;
    // What the window shows from now on is appended to the watched file;
    // what it showed before is on the screen at the first look.
    tmux("pipe-pane -t vk " + quoted("cat >> " + quoted(shown_file().string())));
    const std::string pid = output("display-message -p -t vk '#{pid}'");
    if (!pid.empty()) server_ = exit_fd(static_cast<pid_t>(std::atol(pid.c_str())));
    return true;
  }
  // Key names as tmux knows them (Enter, F1, NPage), or literal text.
  void keys(const std::string& names) { tmux("send-keys -t vk " + names); }
  void text(const std::string& literal) { tmux("send-keys -t vk -l " + quoted(literal)); }
  // The window's text; with colours, its escape sequences too.
  std::string screen(bool colours = false) {
    return output(std::string("capture-pane -p ") + (colours ? "-e " : "") + "-t vk");
  }
  // Waits (up to 15 seconds) until `done` gives true, looking again each
  // time the window shows something new.
  bool until(const std::function<bool()>& done, int timeout_ms = 15000) {
    return await_in_dir(shown_.path(), done, timeout_ms);
  }
  // Waits (up to 15 seconds) until the screen shows `text`; a failure gives
  // the screen as it was.
  ::testing::AssertionResult shows(const std::string& text) {
    if (until([&] { return screen().find(text) != std::string::npos; }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the screen never showed \"" << text << "\":\n"
                                         << screen();
  }
  // Waits (up to 15 seconds) until the program, and so the session and its
  // server, has ended.
  bool ended(int timeout_ms = 15000) {
    if (server_ < 0) return tmux("has-session -t vk") != 0;
    pollfd p{server_, POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) == 1;
  }

 private:
  int tmux(const std::string& args) {
    return std::system(("tmux -u -L " + socket_ + " " + args + " >/dev/null 2>&1").c_str());
  }
  std::string output(const std::string& args) {
    std::string out;
    FILE* p = ::popen(("tmux -u -L " + socket_ + " " + args + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
    return out;
  }
  std::filesystem::path shown_file() const { return shown_.path() / "shown"; }
  static int& count() {
    static int n = 0;
    return n;
  }
  std::string socket_;
  TempDir shown_;    // the file the window's output is appended to
  int server_ = -1;  // readable once the tmux server has ended (a pidfd)
};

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
  return await_file(dir / ".tty", 15000);
}

}  // namespace vk::e2e
