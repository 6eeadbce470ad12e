// sz through dszlog beside sz alone, as whole processes: each run sends one
// file (100 MB by default) over a socketpair to rz -D (which throws the data
// away), timed from the sender's start until both ends have exited, with
// the report on standard error going to /dev/null either way. The two
// commands take turns (A B, B A, ...) and the ratio is taken pair by pair,
// so a machine whose speed drifts moves both alike.
//
//   build/bin/vk_dszlog_bench [--runs=N] [--megabytes=M]
//
// Prints min, median and max of each command's seconds and of the ratio
// "sz alone / sz through dszlog" (1.0: no cost; the target is at least 0.98).
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "testing/run.h"

namespace {

pid_t start(std::vector<std::string> argv, const std::string& dir, int stdio,
            const std::string& log) {
  return vk::e2e::start(std::move(argv), dir, stdio, stdio, "/dev/null", {"DSZLOG=" + log});
}

int reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// One transfer with `sender`; its wall seconds (negative when it failed).
double transfer(const std::vector<std::string>& sender, const std::string& dir,
                const std::string& log) {
  std::ofstream(log, std::ios::trunc).close();
  int sp[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sp) != 0) return -1;
  auto t0 = std::chrono::steady_clock::now();
  pid_t receiver = start({"rz", "-D", "-q"}, dir + "/in", sp[1], log);
  pid_t send = start(sender, dir, sp[0], log);
  close(sp[0]);
  close(sp[1]);
  int s = reap(send), r = reap(receiver);
  auto t1 = std::chrono::steady_clock::now();
  if (s != 0 || r != 0) {
    std::fprintf(stderr, "a transfer failed: sender %d, receiver %d\n", s, r);
    return -1;
  }
  return std::chrono::duration<double>(t1 - t0).count();
}

struct Spread {
  double min, median, max;
};
Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {v.front(), median, v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 15;
  long megabytes = 100;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--runs=", 0) == 0)
      runs = std::max(1, std::atoi(a.c_str() + 7));
    else if (a.rfind("--megabytes=", 0) == 0)
      megabytes = std::max(1L, std::atol(a.c_str() + 12));
    else {
      std::fprintf(stderr, "usage: vk_dszlog_bench [--runs=N] [--megabytes=M]\n");
      return 2;
    }
  }
  const vk::TempDir tmp;
  const std::string dir = tmp.path().string();
  std::filesystem::create_directories(dir + "/in");
  {
    std::mt19937_64 gen(13);
    std::ofstream out(dir + "/FILE.ZIP", std::ios::binary);
    std::vector<std::uint64_t> block(1 << 16);
    for (long done = 0; done < megabytes * 1000000; done += static_cast<long>(block.size() * 8)) {
      for (std::uint64_t& w : block) w = gen();
      long left = megabytes * 1000000 - done;
      out.write(reinterpret_cast<const char*>(block.data()),
                std::min<long>(left, static_cast<long>(block.size() * 8)));
    }
  }
  const std::string log = dir + "/DSZLOG";
  const std::vector<std::string> alone = {"sz", "FILE.ZIP"};
  const std::vector<std::string> through = {std::string(VK_BIN_DIR) + "/dszlog", "sz", "FILE.ZIP"};

  transfer(alone, dir, log);  // warm-up: the file in the page cache
  transfer(through, dir, log);
  std::vector<double> a, b, ratio;
  bool ok = true;
  for (int i = 0; i < runs && ok; ++i) {
    double ta, tb;
    if (i % 2 == 0) {
      ta = transfer(alone, dir, log);
      tb = transfer(through, dir, log);
    } else {
      tb = transfer(through, dir, log);
      ta = transfer(alone, dir, log);
    }
    ok = ta > 0 && tb > 0;
    a.push_back(ta);
    b.push_back(tb);
    ratio.push_back(ta / tb);
  }
  std::string line;
  {
    std::ifstream in(log);
    std::getline(in, line);
  }
  if (!ok) return 1;
  Spread sa = spread(a), sb = spread(b), sr = spread(ratio);
  std::printf("%ld MB over a socketpair to rz -D, %d pairs (min / median / max)\n", megabytes,
              runs);
  std::printf("sz alone              %.3f / %.3f / %.3f s\n", sa.min, sa.median, sa.max);
  std::printf("sz through dszlog     %.3f / %.3f / %.3f s\n", sb.min, sb.median, sb.max);
  std::printf("ratio alone/through   %.3f / %.3f / %.3f\n", sr.min, sr.median, sr.max);
  std::printf("dszlog's line: %s\n", line.c_str());
  return 0;
}
