// vk_shared_volume_bench: the door on a shared volume beside the same on a
// local disk, in interleaved rounds.
//
//   vk_shared_volume_bench --local=DIR --volume=DIR [--rounds=N] [--nodes=N]
//                          [--bookings=N] [--strace]
//
// In each round, in turns which goes first:
//   - a whole download visit: build/bin/veskalin in a BBS made in DIR, the
//     caller on a socketpair asking for FOO.ZIP, taking it and starting the
//     protocol (/bin/true), the booking and the exit, from the door's start
//     to its end;
//   - the booking throughput of N nodes (16): N processes, each with its own
//     door on the BBS, book FOO.ZIP `bookings` times each (the counter, the
//     logs, the uploader's points, the caller's charge), all at once; the
//     bookings of all of them over the time from their start to the last
//     one's end.
// It prints each measure's minimum, median and maximum on each file system
// and the ratio volume / local (time) or local / volume (throughput) round
// by round. --strace runs one visit on each under strace -c first and prints
// the door's file-system calls.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host_files.h"
#include "platform/mem_console.h"
#include "testing/booking_loop.h"
#include "testing/transfer_bbs.h"

namespace {

using namespace vk::testing;
using steady = std::chrono::steady_clock;

struct Bbs {
  explicit Bbs(const std::string& parent) : bbs(parent) {
    bbs.config.system_log = "C:\\SYSTEM.LOG";
    bbs.config.down_log = "C:\\DOWN.LOG";
    bbs.users = {{vk::user_rec{"", 0, 0}, {}},
                 {vk::user_rec{"JOHN SMITH", 30000, 0}, {}},
                 {vk::user_rec{"ANN UPLOADER", 10, 1}, {}}};
    bbs.add_file("FILES\\A", "FOO.ZIP", 1500, {"FOO", "ANN UPLOADER", 1});
    bbs.add_file("FILES\\B", "BAR.ZIP", 1500, {"BAR", "ANN UPLOADER", 1});
    bbs.proto.p[0][0] = "true";  // the transfer itself costs nothing here
    bbs.proto.p[0][1] = "";
    bbs.write_setup();
  }
  TransferBbs bbs;
};

double visit(const Bbs& b, const std::vector<std::string>& wrapper = {}) {
  DoorOptions o = b.bbs.options();
  if (!wrapper.empty()) {
    o.program = wrapper[0];
    o.args = std::vector<std::string>(wrapper.begin() + 1, wrapper.end());
    o.args.push_back(std::string(VK_BIN_DIR) + "/veskalin");
  }
  o.env["PATH"] = "/usr/bin:/bin";
  const auto start = steady::now();
  DoorProcess door(b.bbs, o);
  door.send("ZFOO.ZIP\rYS");
  if (door.wait(120000) != 0 ||
      door.caller_bytes().find("Returning you to the BBS") == std::string::npos) {
    std::fprintf(stderr, "a visit failed:\n%s\n", door.caller_bytes().c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(steady::now() - start).count();
}

// Bookings a second of `nodes` processes booking `each` downloads at once.
double throughput(const Bbs& b, int nodes, int each) {
  int go[2];
  if (pipe(go) != 0) std::exit(1);
  std::vector<pid_t> pids;
  for (int n = 0; n < nodes; ++n) {
    pid_t pid = fork();
    if (pid == 0) {
      close(go[1]);
      if (chdir(b.bbs.dir().c_str()) != 0) _exit(2);
      vk::DriveMap drives;
      drives.host['C' - 'A'] = b.bbs.dir();
      vk::HostFileSystem files(drives);
      vk::MemConsole screen;
      vk::SystemClock clock;
      vk::testing::VisitParts node(files, screen, clock);
      if (!vk::testing::take_caller(node, clock, b.bbs.config, "JOHN SMITH")) _exit(3);
      char c;
      while (read(go[0], &c, 1) > 0) {
      }
      vk::testing::book_downloads(node, each);
      _exit(0);
    }
    pids.push_back(pid);
  }
  close(go[0]);
  const auto start = steady::now();
  close(go[1]);
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
  }
  const double s = std::chrono::duration<double>(steady::now() - start).count();
  return nodes * each / s;
}

struct Spread {
  double min, median, max;
};
Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return {v.front(), n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.back()};
}

// The door's calls that look at or open files, from strace -c's table.
void file_calls(const Bbs& b, const char* where) {
  char out[] = "/tmp/vk-strace-XXXXXX";
  int fd = mkstemp(out);
  if (fd < 0) return;
  close(fd);
  visit(b, {"/usr/bin/strace", "-c", "-o", out, "--"});
  std::ifstream in(out);
  std::map<std::string, long> calls;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    // % time, seconds, usecs/call, calls, [errors], syscall
    if (w.size() >= 5 && std::isdigit(static_cast<unsigned char>(w[3][0])))
      calls[w.back()] = std::atol(w[3].c_str());
  }
  std::remove(out);
  const long stats = calls["stat"] + calls["lstat"] + calls["newfstatat"] + calls["statx"];
  std::printf(
      "%-7s stat %ld (stat %ld, lstat %ld, newfstatat %ld, statx %ld), fstat %ld, open %ld, "
      "readlink %ld, getcwd %ld, getdents64 %ld\n",
      where, stats, calls["stat"], calls["lstat"], calls["newfstatat"], calls["statx"],
      calls["fstat"], calls["openat"] + calls["open"], calls["readlink"], calls["getcwd"],
      calls["getdents64"]);
}

}  // namespace

int main(int argc, char** argv) {
  std::string local, volume;
  int rounds = 11, nodes = 16, bookings = 20;
  bool trace = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--local=", 0) == 0)
      local = a.substr(8);
    else if (a.rfind("--volume=", 0) == 0)
      volume = a.substr(9);
    else if (a.rfind("--rounds=", 0) == 0)
      rounds = std::atoi(a.c_str() + 9);
    else if (a.rfind("--nodes=", 0) == 0)
      nodes = std::atoi(a.c_str() + 8);
    else if (a.rfind("--bookings=", 0) == 0)
      bookings = std::atoi(a.c_str() + 11);
    else if (a == "--strace")
      trace = true;
    else {
      std::fprintf(stderr,
                   "usage: %s --local=DIR --volume=DIR [--rounds=N] [--nodes=N] "
                   "[--bookings=N] [--strace]\n",
                   argv[0]);
      return 2;
    }
  }
  if (local.empty() || volume.empty() || rounds < 1 || nodes < 1 || bookings < 1) {
    std::fprintf(stderr, "%s: --local and --volume are needed\n", argv[0]);
    return 2;
  }
  Bbs on_local(local), on_volume(volume);
  if (trace) {
    file_calls(on_local, "local");
    file_calls(on_volume, "volume");
  }
  std::vector<double> visit_l, visit_v, visit_ratio, book_l, book_v, book_ratio;
  for (int r = 0; r < rounds; ++r) {
    double vl, vv, bl, bv;
    if (r % 2 == 0) {
      vl = visit(on_local), vv = visit(on_volume);
      bl = throughput(on_local, nodes, bookings), bv = throughput(on_volume, nodes, bookings);
    } else {
      vv = visit(on_volume), vl = visit(on_local);
      bv = throughput(on_volume, nodes, bookings), bl = throughput(on_local, nodes, bookings);
    }
    visit_l.push_back(vl * 1000), visit_v.push_back(vv * 1000), visit_ratio.push_back(vv / vl);
    book_l.push_back(bl), book_v.push_back(bv), book_ratio.push_back(bv / bl);
  }
  const auto row = [](const char* what, const std::vector<double>& v, const char* unit) {
    Spread s = spread(v);
    std::printf("| %s | %.4g / %.4g / %.4g %s |\n", what, s.min, s.median, s.max, unit);
  };
  std::printf("%d rounds; %d nodes booking %d downloads each\n\n", rounds, nodes, bookings);
  std::printf("| what | min / median / max |\n|---|---|\n");
  row("download visit, local disk", visit_l, "ms");
  row("download visit, volume", visit_v, "ms");
  row("visit time, volume / local", visit_ratio, "");
  row("bookings a second, local disk", book_l, "");
  row("bookings a second, volume", book_v, "");
  row("throughput, volume / local", book_ratio, "");
  return 0;
}
