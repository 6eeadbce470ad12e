// For tests that run the real programs: a temporary directory to run them
// in, and a way to run one there and collect its output and exit code.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vk::e2e {

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("vk-e2e-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Single-quoted for the shell.
inline std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Result {
  int exit_code = -1;
  std::string output;  // standard output
  std::string error;   // standard error
};

// Runs build/bin/<program> with `args` in `dir`, standard input from
// /dev/null, `env` as extra NAME=value settings.
inline Result run(const std::string& program, const std::vector<std::string>& args,
                  const std::filesystem::path& dir, const std::vector<std::string>& env = {}) {
  std::filesystem::path out = dir / ".vk-e2e-output";
  std::filesystem::path err = dir / ".vk-e2e-error";
  std::string command = "cd " + quoted(dir.string()) + " && env";
  for (const std::string& e : env) command += " " + quoted(e);
  command += " " + quoted(std::string(VK_BIN_DIR) + "/" + program);
  for (const std::string& a : args) command += " " + quoted(a);
  command += " </dev/null >" + quoted(out.string()) + " 2>" + quoted(err.string());
  int status = std::system(command.c_str());
  Result r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.output = read_file(out);
  r.error = read_file(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}

// A tmux server of its own with one window of 80x25 (or as given) running a
// shell command, for a program met on a real terminal.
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
  // Waits (up to 15 seconds) until the screen shows `text`.
  bool shows(const std::string& text) {
    for (int i = 0; i < 300; ++i) {
      if (screen().find(text) != std::string::npos) return true;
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

}  // namespace vk::e2e
