// vk_await_files DIR PREFIX COUNT SECONDS: waits until the directory DIR
// holds at least COUNT entries whose names begin with PREFIX, woken by the
// directory's events; exit status 0 then, 1 when SECONDS pass first, 2 on
// bad arguments. The tests' stand-in protocols wait with it for each other
// (a barrier of files), where a shell could only look again and again.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "testing/file_events.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: vk_await_files DIR PREFIX COUNT SECONDS\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const std::string prefix = argv[2];
  const long count = std::strtol(argv[3], nullptr, 10);
  const long seconds = std::strtol(argv[4], nullptr, 10);
  if (count < 0 || seconds < 0 || seconds > 3600) return 2;
  auto enough = [&] {
    long found = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
      if (entry.path().filename().string().rfind(prefix, 0) == 0) ++found;
    }
    return found >= count;
  };
  return vk::e2e::await_in_dir(dir, enough, static_cast<int>(seconds * 1000)) ? 0 : 1;
}
