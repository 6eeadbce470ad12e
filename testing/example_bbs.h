// For the tests of the programs as installed: a copy of the example BBS
// made by vk_demo_bbs, with drive C: mapped to it and build/bin on PATH, and
// a snapshot of a directory tree to show that a run changed nothing.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/run.h"

namespace vk {

// Every entry under `dir`, each file with its size and modification time (a
// directory's own time moves with the runner's output files).
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    std::string state = "dir";
    if (!entry.is_directory()) {
      state = std::to_string(entry.file_size()) + " " +
              std::to_string(entry.last_write_time().time_since_epoch().count());
    }
    entries[entry.path().lexically_relative(dir).string()] = state;
  }
  return entries;
}

// The example BBS, with drive C: mapped to it, as a visit or a tool would use it.
struct ExampleBbs {
  TempDir dir;
  std::vector<std::string> env;
  ExampleBbs() {
    e2e::Result made = e2e::run("vk_demo_bbs", {dir / "bbs"}, dir.path());
    EXPECT_EQ(made.exit_code, 0);
    env = {"VESKALIN_DRIVE_C=" + (dir / "bbs"),
           "PATH=" + std::string(VK_BIN_DIR) + ":/usr/bin:/bin"};
  }
  e2e::Result run(const std::string& program, const std::vector<std::string>& args) {
    return e2e::run(program, args, dir.path() / "bbs", env);
  }
};

}  // namespace vk
