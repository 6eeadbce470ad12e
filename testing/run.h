// For tests that run the real programs: one run in a directory, its output
// and exit code collected.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace vk::e2e {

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

}  // namespace vk::e2e
