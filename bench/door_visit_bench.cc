// The door's visit spine: CPU used while it waits for a key, the time from
// its start to the protocol menu on the caller's side (against starting
// /bin/true in the same run), and the peak resident memory of a visit.
// Each runs the real build/bin/veskalin in a temporary BBS with the caller
// on a socketpair.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "testing/bbs_fixture.h"

namespace {

using namespace vk::testing;
using clock_type = std::chrono::steady_clock;

void write_bbs(const TempBbs& bbs) {
  bbs.write_config(caller_config());
  bbs.write_protocols({protocol('Z', "ZMODEM", "Batch"), protocol('X', "XMODEM", "One file")});
  ExitInfo info;
  info.logon = "00:00";
  info.tmlimit = 1440;  // a whole day, so the clock never ends the visit
  bbs.write("EXITINFO.BBS", exitinfo_bytes(info));
  bbs.make_dir("UPLOAD");
}

// CPU seconds (user + system) of a running process.
double cpu_seconds(pid_t pid) {
  const std::string all = vk::read_file("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(all.substr(all.rfind(')') + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> f; ++i) {
    if (i == 14) utime = std::stol(f);
    if (i == 15) {
      stime = std::stol(f);
      break;
    }
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double ms_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

double run_true() {
  auto start = clock_type::now();
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/true", "true", static_cast<char*>(nullptr));
    _exit(127);
  }
  waitpid(pid, nullptr, 0);
  return ms_since(start);
}

// The door waits at the protocol menu for 10 seconds with no key.
void BM_IdleKeyWaitCpu(benchmark::State& state) {
  for (auto _ : state) {
    TempBbs bbs;
    write_bbs(bbs);
    DoorProcess door(bbs);
    door.read_until("<!> to QUIT\n\r");
    double before = cpu_seconds(door.pid());
    auto start = clock_type::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    double cpu = cpu_seconds(door.pid()) - before;
    double wall = ms_since(start) / 1000.0;
    door.send("!");
    door.wait();
    state.counters["idle_s"] = wall;
    state.counters["cpu_ms"] = cpu * 1000.0;
    state.counters["cpu_pct_of_core"] = 100.0 * cpu / wall;
  }
}
BENCHMARK(BM_IdleKeyWaitCpu)->Iterations(1)->Unit(benchmark::kSecond);

// Start to the last byte of the protocol menu, then ! to leave.
void BM_StartToMenu(benchmark::State& state) {
  TempBbs bbs;
  write_bbs(bbs);
  double door_ms = 0, true_ms = 0;
  long rss = 0;
  for (auto _ : state) {
    true_ms += run_true();
    auto start = clock_type::now();
    DoorProcess door(bbs);
    door.read_until("<!> to QUIT\n\r");
    double ms = ms_since(start);
    door_ms += ms;
    state.SetIterationTime(ms / 1000.0);
    door.send("!");
    door.wait();
    rss = std::max(rss, door.max_rss_kib());
  }
  double n = static_cast<double>(state.iterations());
  state.counters["door_ms"] = door_ms / n;
  state.counters["bin_true_ms"] = true_ms / n;
  state.counters["ratio"] = door_ms / true_ms;
  state.counters["peak_rss_kib"] = static_cast<double>(rss);
}
BENCHMARK(BM_StartToMenu)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
