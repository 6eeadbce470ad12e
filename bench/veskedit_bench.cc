// VESKEDIT's purge and searches.
//
// First the real program as a whole process: build/bin/veskedit on a
// pseudo-terminal of 80x25 in a door directory whose control file names one
// directory, its FILES.DIL of N records (a fifth of them repeating an
// earlier record's name, in another letter case now and then), the keys 3
// and Q typed once the menu is up; from its start to its end, beside cp of
// the same FILES.DIL as a whole process, in turns (which of the two goes
// first alternates), with the ratio of each pair. FILES.DIL is put back and
// DIL.BAK removed before each run, untimed.
//
//   vk_veskedit_bench [--pairs=N] [benchmark options]
//
// Then, with Google Benchmark, in-process: the purge over 10,000 to
// 1,000,000 records (the cost per record stays flat), and a user and a file
// search that find nothing in a 400,000-record base (the time from the
// search text to "not found").
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "formats/config_rec.h"
#include "formats/file_rec.h"
#include "formats/user_rec.h"
#include "platform/drives.h"
#include "platform/host_files.h"
#include "platform/mem_console.h"
#include "veskedit/veskedit.h"

namespace {

namespace fsys = std::filesystem;
using Clock = std::chrono::steady_clock;

// A FILES.DIL of `count` records: names 'F' and seven base-36 digits, every
// fifth record repeating a random earlier record's name (lower-cased half
// the time), every seventh with an uploader.
std::string database(long count) {
  std::mt19937 rng(static_cast<unsigned>(count));
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  std::string out;
  out.reserve(static_cast<std::size_t>(count) * vk::file_rec_size);
  for (long i = 0; i < count; ++i) {
    std::string name;
    if (i % 5 == 4) {
      name = names[rng() % names.size()];
      if (rng() % 2) std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    } else {
      name = "F0000000";
      for (long n = i, d = 7; d >= 1; --d, n /= 36)
        name[static_cast<std::size_t>(d)] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[n % 36];
    }
    names.push_back(name);
    out += vk::encode(vk::file_rec{name, i % 7 == 0 ? "SOME UPLOADER" : "", 1});
  }
  return out;
}

void write(const fsys::path& path, const std::string& bytes) {
  fsys::create_directories(path.parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// The door directory for a purge of `count` records; `made` is its FILES.DIL.
struct PurgeBase {
  fsys::path root;
  std::string made;
};

PurgeBase& purge_base(long count) {
  static std::vector<std::pair<long, PurgeBase>> bases;
  for (auto& [n, b] : bases)
    if (n == count) return b;
  PurgeBase b;
  b.root = "/tmp/vk-bench-purge-" + std::to_string(count);
  fsys::remove_all(b.root);
  b.made = database(count);
  write(b.root / "VESKALIN.CFG", vk::encode(vk::config_rec{}));
  write(b.root / "DF.CTL", "AREA\r\n");
  write(b.root / "AREA" / "FILES.DIL", b.made);
  bases.emplace_back(count, std::move(b));
  return bases.back().second;
}

void put_back(const PurgeBase& b) {
  write(b.root / "AREA" / "FILES.DIL", b.made);
  fsys::remove(b.root / "AREA" / "DIL.BAK");
}

// veskedit on a pseudo-terminal, `keys` typed once the menu shows ("3Q":
// the purge, then quit). Returns the seconds from the start to the end, or
// -1 when it failed.
double veskedit_process(const PurgeBase& b, const char* keys) {
  const auto start = Clock::now();
  struct winsize ws {};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::chdir(b.root.c_str()) != 0) ::_exit(127);
    ::setenv("TERM", "xterm", 1);
    const std::string program = std::string(VK_BIN_DIR) + "/veskedit";
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string seen;
  bool typed = false;
  char buf[8192];
  for (;;) {
    struct pollfd p {
      master, POLLIN, 0
    };
    if (::poll(&p, 1, 10000) <= 0) break;
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;  // the program has ended and closed the terminal
    if (!typed) {
      seen.append(buf, static_cast<std::size_t>(n));
      if (seen.find("Selection?") != std::string::npos) {
        typed = ::write(master, keys, std::strlen(keys)) == static_cast<ssize_t>(std::strlen(keys));
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return typed && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

double cp_process(const PurgeBase& b) {
  const fsys::path copy = b.root / "COPY.DIL";
  fsys::remove(copy);
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const std::string from = (b.root / "AREA" / "FILES.DIL").string(), to = copy.string();
    ::execlp("cp", "cp", from.c_str(), to.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

struct Spread {
  double min, median, max;
};
Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

void whole_process_pairs(int pairs) {
  std::printf("The purge as a whole process beside cp of the same FILES.DIL (%d pairs):\n", pairs);
  {
    const PurgeBase& b = purge_base(10'000);
    std::vector<double> alone;
    for (int i = 0; i < pairs; ++i) alone.push_back(veskedit_process(b, "Q") * 1000);
    const Spread s = spread(alone);
    std::printf("veskedit started and left with Q at once: %.1f / %.1f / %.1f ms\n", s.min,
                s.median, s.max);
  }
  std::printf("%10s  %26s  %26s  %22s\n", "records", "veskedit 3 Q, ms", "cp, ms", "ratio");
  std::printf("%10s  %26s  %26s  %22s\n", "", "min / median / max", "min / median / max",
              "min / median / max");
  for (long count : {10'000L, 100'000L, 1'000'000L}) {
    const PurgeBase& b = purge_base(count);
    std::vector<double> purge, cp, ratio;
    for (int i = 0; i < pairs; ++i) {
      // Each from the FILES.DIL of `count` records, in turns which goes first.
      double p = 0, c = 0;
      for (int turn = 0; turn < 2; ++turn) {
        put_back(b);
        if ((turn + i) % 2 == 0)
          p = veskedit_process(b, "3Q");
        else
          c = cp_process(b);
      }
      if (p < 0 || c < 0) {
        std::printf("%10ld  the run failed\n", count);
        return;
      }
      purge.push_back(p * 1000);
      cp.push_back(c * 1000);
      ratio.push_back(p / c);
    }
    const Spread sp = spread(purge), sc = spread(cp), sr = spread(ratio);
    std::printf("%10ld  %8.1f / %6.1f / %6.1f  %8.1f / %6.1f / %6.1f  %6.2f / %5.2f / %5.2f\n",
                count, sp.min, sp.median, sp.max, sc.min, sc.median, sc.max, sr.min, sr.median,
                sr.max);
  }
  std::fflush(stdout);
}

// ---- In-process, with Google Benchmark ----

void BM_purge(benchmark::State& state) {
  const PurgeBase& b = purge_base(state.range(0));
  vk::HostFileSystem fs{vk::DriveMap{}};
  fs.change_directory(b.root.string());
  for (auto _ : state) {
    state.PauseTiming();
    put_back(b);
    vk::MemConsole con;
    con.push_keys("3Q");
    vk::FakeClock clock;
    state.ResumeTiming();
    vk::Veskedit(con, fs, clock).run();
  }
  if (fs.read_file("AREA/FILES.DIL")->size() != vk::purge_records(b.made).kept.size())
    state.SkipWithError("the purge did not purge");
  state.SetComplexityN(state.range(0));
}

// VESKEDIT in `root` with `keys` typed, until it has said `answer`.
void search(benchmark::State& state, const fsys::path& root, const char* keys, const char* answer) {
  vk::HostFileSystem fs{vk::DriveMap{}};
  fs.change_directory(root.string());
  for (auto _ : state) {
    vk::MemConsole con;
    con.push_keys(keys);
    vk::FakeClock clock;
    vk::Veskedit(con, fs, clock).run();
    if (con.transcript().find(answer) == std::string::npos) state.SkipWithError("no answer");
  }
}

// 400,000 callers; the search text matches none, so every record is read.
void BM_user_search(benchmark::State& state) {
  const fsys::path root = "/tmp/vk-bench-search";
  static bool made = false;
  if (!made) {
    std::string users;
    users.reserve(400'000 * vk::user_rec_size);
    for (long i = 0; i < 400'000; ++i)
      users += vk::encode_user({{"Caller Number " + std::to_string(i), 10, 0}, {}}, 0);
    write(root / "USERS.DIL", users);
    write(root / "VESKALIN.CFG", vk::encode(vk::config_rec{}));
    made = true;
  }
  search(state, root, "1NOBODY\r\x1b\x1bQ", "User not found");
}

// 200 directories of 2,000 records each, made by vk_make_filebase.
void BM_file_search(benchmark::State& state) {
  const fsys::path root = "/tmp/vk-bench-veskedit-200x2000";
  if (!fsys::exists(root / "DF.CTL")) {
    const std::string make =
        std::string(VK_BIN_DIR) + "/vk_make_filebase " + root.string() + " 200 2000 >/dev/null";
    if (std::system(make.c_str()) != 0) {
      state.SkipWithError("vk_make_filebase failed");
      return;
    }
  }
  write(root / "VESKALIN.CFG", vk::encode(vk::config_rec{}));
  search(state, root, "2NOBODY\r\x1bQ", "File not found");
}

BENCHMARK(BM_purge)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_user_search)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_file_search)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  int pairs = 15;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--pairs=", 8) == 0)
      pairs = std::max(1, std::atoi(argv[i] + 8));
    else
      rest.push_back(argv[i]);
  }
  int rest_count = static_cast<int>(rest.size());
  whole_process_pairs(pairs);
  benchmark::Initialize(&rest_count, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
