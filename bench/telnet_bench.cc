// ZMODEM through the telnet link against ZMODEM on a plain socket, side by
// side (build/bin/vk_telnet_bench [megabytes] [rounds]).
//
// Plain: sz on one end of a socket pair, rz on the other. Telnet: the
// door's own link on telnet:fd:N over a socket pair, sz run on it as the
// door runs a protocol program (behind the link's relay), and on the
// caller's end rz behind a telnet client's decoder (the same relay code
// with a client's codec), so the bytes pass two relays. The file holds
// every byte value and long runs of 0xFF. Each round runs both, in turn,
// the first of the two alternating from round to round; the figures are
// whole transfers, start to both programs' end, and the ratio is plain time
// over telnet time (throughput through the relay against the plain socket).
// Before each transfer the received files are removed and the file system
// is written out and settled, so that neither transfer pays for the disk
// work the other left (writing out 64 MiB, freeing the blocks of the file
// removed): rz writes what it receives to the disk.
// First, the telnet decoding of the caller's side is timed alone, in
// process: a decoder slower than sz holds the transfer back.
// Beside the times, the processor time of sz, of rz and of the two relays
// in each transfer (each program's own, as the system counts it once the
// program has ended): sz is the slowest stage, so a transfer takes longer
// when sz has more to do, which a relay can cause (every wake-up of a
// sleeping reader is paid in the writer's write).
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "formats/telnet.h"
#include "platform/link.h"
#include "platform/process.h"
#include "platform/telnet_relay.h"
#include "testing/temp_dir.h"

namespace {

using clock_type = std::chrono::steady_clock;
namespace fs = std::filesystem;

pid_t spawn(int fd, const std::string& dir, std::vector<std::string> argv) {
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(fd, 0);
    dup2(fd, 1);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

int reap(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double seconds_since(clock_type::time_point t) {
  return std::chrono::duration<double>(clock_type::now() - t).count();
}

// The processor time (user and system) of this process's children that
// have ended and been waited for.
double children_cpu() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One transfer: how long it took, and the processor time of its parts.
struct Transfer {
  double seconds = 0, sz = 0, rz = 0, relays = 0;
};

Transfer plain_run(const std::string& file, const std::string& out_dir) {
  int sp[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sp);
  Transfer run;
  const double cpu = children_cpu();
  auto start = clock_type::now();
  pid_t receiver = spawn(sp[1], out_dir, {"rz", "-q", "-y"});
  pid_t sender = spawn(sp[0], ".", {"sz", "-q", file});
  close(sp[0]);
  close(sp[1]);
  int a = reap(sender);
  run.sz = children_cpu() - cpu;
  int b = reap(receiver);
  run.seconds = seconds_since(start);
  run.rz = children_cpu() - cpu - run.sz;
  if (a != 0 || b != 0) std::fprintf(stderr, "plain transfer failed (sz %d, rz %d)\n", a, b);
  return run;
}

Transfer telnet_run(const std::string& file, const std::string& out_dir) {
  int sp[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sp);
  Transfer run;
  const double cpu = children_cpu();
  auto start = clock_type::now();
  setenv("VESKALIN_COM1", ("telnet:fd:" + std::to_string(sp[0])).c_str(), 1);
  std::string error;
  std::unique_ptr<vk::Link> link = vk::open_link(1, &error);
  if (!link) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  // The caller: rz behind a telnet client's decoder.
  vk::TelnetRelay client;
  int client_fd = client.start(sp[1], sp[1], vk::TelnetCodec{});
  pid_t receiver = spawn(client_fd, out_dir, {"rz", "-q", "-y"});
  close(client_fd);
  // The door: sz on the link, as a protocol program runs.
  vk::HostProcesses processes;
  link->release();
  const int child_fd = link->child_fd();
  const double before_sz = children_cpu();
  int a = processes.run({"sz", "-q", file}, child_fd);
  run.sz = children_cpu() - before_sz;
  link->initialise();
  const double before_rz = children_cpu();
  int b = reap(receiver);
  run.rz = children_cpu() - before_rz;
  client.finish(nullptr);
  run.seconds = seconds_since(start);
  run.relays = children_cpu() - cpu - run.sz - run.rz;
  link.reset();
  close(sp[0]);
  close(sp[1]);
  if (a != 0 || b != 0) std::fprintf(stderr, "telnet transfer failed (sz %d, rz %d)\n", a, b);
  return run;
}

// Removes what the last transfer into `out` received and has the file
// system write out and free everything before the next transfer starts.
void settle(const fs::path& out) {
  fs::remove(out / "BIG.BIN");
  const int fd = ::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::syncfs(fd);
    ::close(fd);
  }
}

std::string describe(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  char buf[128];
  std::snprintf(buf, sizeof buf, "min %.3f  median %.3f  max %.3f", v.front(), v[v.size() / 2],
                v.back());
  return buf;
}

// The telnet decoding that the caller's side (and the door's relay, for an
// upload) does, alone and in-process: the file as the door sends it, taken
// apart in the relay's reads of 256 KiB; the best of three passes. It runs
// beside sz, so it has to be well above sz's speed not to hold it back.
void decoder_alone(const std::string& data) {
  vk::TelnetCodec door, client;
  std::string reply, ignored, wire;
  client.decode_data(door.offer(), &ignored, &reply);
  door.decode_data(reply, &ignored, &ignored);
  door.encode(data, &wire);
  double best = 0;
  for (int pass = 0; pass < 3; ++pass) {
    std::string out;
    out.reserve(data.size());
    const auto start = clock_type::now();
    for (std::size_t at = 0; at < wire.size(); at += 256 << 10)
      client.decode_data(std::string_view(wire).substr(at, 256 << 10), &out, &ignored);
    const double t = seconds_since(start);
    if (out != data) {
      std::fprintf(stderr, "the decoder lost bytes\n");
      std::exit(1);
    }
    if (pass == 0 || t < best) best = t;
  }
  std::printf("the caller's decoder alone: %.1f ms for %zu MiB (%.0f MB/s)\n", best * 1000,
              data.size() >> 20, static_cast<double>(data.size()) / 1e6 / best);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  const vk::TempDir tmp;
  const fs::path& dir = tmp.path();
  fs::create_directories(dir / "plain");
  fs::create_directories(dir / "telnet");
  const std::string file = (dir / "BIG.BIN").string();
  {
    std::mt19937 gen(1994);
    std::string data(megabytes << 20, '\0');
    for (char& c : data) c = static_cast<char>(gen() & 0xFF);
    for (std::size_t i = 0; i < data.size(); i += 65536) {
      std::fill_n(data.begin() + static_cast<long>(i), std::min<std::size_t>(4096, data.size() - i),
                  '\xff');
    }
    std::ofstream(file, std::ios::binary)
        .write(data.data(), static_cast<std::streamsize>(data.size()));
    decoder_alone(data);
  }
  std::vector<double> plain, telnet, ratio, plain_sz, telnet_sz, plain_rz, telnet_rz, relays;
  for (int r = 0; r < rounds; ++r) {
    Transfer p, t;
    for (int step = 0; step < 2; ++step) {
      const bool plain_now = (step == 0) == (r % 2 == 0);
      const fs::path out = dir / (plain_now ? "plain" : "telnet");
      settle(out);
      if (plain_now)
        p = plain_run(file, out.string());
      else
        t = telnet_run(file, out.string());
    }
    if (fs::file_size(dir / "telnet" / "BIG.BIN") != fs::file_size(file)) {
      std::fprintf(stderr, "the telnet transfer lost bytes\n");
      return 1;
    }
    plain.push_back(p.seconds);
    telnet.push_back(t.seconds);
    ratio.push_back(p.seconds / t.seconds);
    plain_sz.push_back(p.sz);
    telnet_sz.push_back(t.sz);
    plain_rz.push_back(p.rz);
    telnet_rz.push_back(t.rz);
    relays.push_back(t.relays);
  }
  std::printf("%zu MiB, %d rounds\n", megabytes, rounds);
  std::printf("sz to rz, plain socket     : %s s\n", describe(plain).c_str());
  std::printf("sz to rz, through telnet   : %s s\n", describe(telnet).c_str());
  std::printf("throughput ratio (plain/telnet): %s\n", describe(ratio).c_str());
  std::printf("processor time (s)\n");
  std::printf("  sz, plain socket         : %s\n", describe(plain_sz).c_str());
  std::printf("  sz, through telnet       : %s\n", describe(telnet_sz).c_str());
  std::printf("  rz, plain socket         : %s\n", describe(plain_rz).c_str());
  std::printf("  rz, through telnet       : %s\n", describe(telnet_rz).c_str());
  std::printf("  the two relays           : %s\n", describe(relays).c_str());
  return 0;
}
