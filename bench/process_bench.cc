// vk_process_bench: the real programs as whole processes, as a sysop runs
// them, over file bases made by vk_make_filebase, each beside a reference
// command that reads the same bytes (cat, find), timed in the same rounds.
//
//   vk_process_bench [--rounds=N] [--only=TEXT] [--scaling] [--under=DIR]
//
// Every base has its directories on drive C (DF.CTL names C:\AREA0001 ...,
// VESKALIN_DRIVE_C maps C to the base), its listings without counters and
// one file in a hundred without a record, so one base serves every program:
//   - the door: a whole visit with the caller on a socketpair, who asks for
//     the last file of the last directory (an exact request, then a wildcard
//     request held by that file alone), declines it and quits; against cat
//     of every FILES.DIL;
//   - VESKSET adding the missing records; against cat of DF.CTL, every
//     FILES.BBS and every FILES.DIL;
//   - CNTPREP giving every entry its counter; against cat of DF.CTL and
//     every FILES.BBS, and against its file-work floor: this program run as
//     `vk_process_bench --cntprep-floor` in the base, which reads DF.CTL,
//     holds each listing locked, reads it and replaces it with a listing of
//     the new size, FILES.BAK kept, through the same platform calls, with no
//     counter made;
//   - VESKMOVE -r, where every record's file is in its directory; against
//     find over the base followed by cat of DF.CTL and every FILES.DIL;
//   - VESKEDIT's purge, run on a pseudo-terminal (menu choice 3, then Q);
//     against cat of DF.CTL and every FILES.DIL; and again with every
//     DIL.BAK removed before the run (a first purge).
// The tools run with --no-pauses and their output to /dev/null. Before each
// run the files a program changes are put back as they were made (not
// timed). In each round the program and its reference run one after the
// other, in alternating order; the table gives the program's and the
// reference's median times and the minimum, median and maximum of the
// per-round ratio, and the program's peak resident memory.
//
// --scaling runs the tools over 10, 100 and 1,000 directories of 2,000
// files (20,000 to 2,000,000 entries) and gives the time per entry beyond
// the same tool's run over one empty directory, taken in the same rounds,
// and that run's own time: the fixed cost that a small base's noise rides on.
//
// The bases are made once in /tmp/vk-pbench-<dirs>x<files> and kept, with
// a copy of the files a run changes in /tmp/vk-pbench-<dirs>x<files>.made;
// --under=DIR makes and uses them in DIR instead (another file system).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "formats/config_rec.h"
#include "formats/control_file.h"
#include "formats/files_bbs.h"
#include "formats/lines.h"
#include "formats/move_rec.h"
#include "formats/protocol_rec.h"
#include "platform/drives.h"
#include "platform/host_files.h"
#include "testing/bbs_fixture.h"

namespace {

using steady = std::chrono::steady_clock;
using vk::testing::child_environment;

std::string bin(const std::string& name) { return std::string(VK_BIN_DIR) + "/" + name; }

std::string area_name(int d) {
  std::string n = std::to_string(d);
  return "AREA" + std::string(n.size() < 4 ? 4 - n.size() : 0, '0') + n;
}

// ---------------------------------------------------------------------------
// Processes

struct Timed {
  double ms = 0;
  long rss_kib = 0;
  bool ok = false;
};

// One step of a caller's script: wait until `marker` has arrived (counted
// from the end of the previous one), then send `keys`.
struct Step {
  std::string marker, keys;
};

// Reads what `fd` brings until each step's marker has come, sending the
// step's keys after it; false on a timeout or the end of the input.
bool follow_script(int fd, const std::vector<Step>& script) {
  std::string got;
  std::size_t from = 0;
  const auto deadline = steady::now() + std::chrono::seconds(120);
  for (const Step& step : script) {
    std::size_t at;
    while ((at = got.find(step.marker, from)) == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (steady::now() > deadline || ::poll(&p, 1, 1000) < 0) return false;
      if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) return false;
      got.append(buf, static_cast<std::size_t>(n));
    }
    from = at + step.marker.size();
    for (std::string_view keys = step.keys; !keys.empty();) {
      ssize_t n = ::write(fd, keys.data(), keys.size());
      if (n <= 0) return false;
      keys.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Whatever comes after the last step is read to the end.
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return true;
    if (::read(fd, buf, sizeof buf) <= 0) return true;
  }
}

enum class Line { none, socket, terminal };

// Runs argv in `cwd` with `env`, its standard output to /dev/null; with a
// line, the caller's socket (the child's descriptor 3, VESKALIN_COM1=fd:3)
// or a pseudo-terminal of 80x25 carries `script`.
Timed run(const std::vector<std::string>& argv, const std::string& cwd,
          std::vector<std::string> env, Line line = Line::none,
          const std::vector<Step>& script = {}) {
  Timed t;
  int pair[2] = {-1, -1};
  if (line == Line::socket) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return t;
    env.push_back("VESKALIN_COM1=fd:3");
  }
  if (line == Line::terminal) env.push_back("TERM=xterm");
  std::vector<char*> argv_p, env_p;
  std::vector<std::string> a = argv;
  for (std::string& s : a) argv_p.push_back(s.data());
  argv_p.push_back(nullptr);
  for (std::string& s : env) env_p.push_back(s.data());
  env_p.push_back(nullptr);

  const auto start = steady::now();
  pid_t pid;
  int master = -1;
  if (line == Line::terminal) {
    struct winsize ws {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid = ::forkpty(&master, nullptr, nullptr, &ws);
  } else {
    pid = ::fork();
  }
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) _exit(126);
    int null = ::open("/dev/null", O_RDWR);
    if (line != Line::terminal) {
      ::dup2(null, 0);
      ::dup2(null, 1);
    }
    if (line == Line::socket) ::dup2(pair[1], 3);
    ::execve(argv_p[0], argv_p.data(), env_p.data());
    _exit(127);
  }
  if (pid < 0) return t;
  bool followed = true;
  if (line == Line::socket) {
    ::close(pair[1]);
    followed = follow_script(pair[0], script);
    ::close(pair[0]);
  } else if (line == Line::terminal) {
    followed = follow_script(master, script);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  t.ms = std::chrono::duration<double, std::milli>(steady::now() - start).count();
  if (master >= 0) ::close(master);
  t.rss_kib = usage.ru_maxrss;
  t.ok = followed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return t;
}

// ---------------------------------------------------------------------------
// Bases

struct Base {
  int dirs = 0, files = 0;
  std::string root, made;
  std::string last;  // the last file of the last directory, "F0008KJK.GIF"
  long entries() const { return static_cast<long>(dirs) * files; }
  std::string path(const std::string& rel) const { return root + "/" + rel; }
};

vk::HostFileSystem& host() {
  static vk::HostFileSystem fs{vk::DriveMap{}};
  return fs;
}

// The files the door needs beside the base: its configuration (port 1, the
// caller on the socket), a protocol, the caller's EXITINFO.BBS with a day's
// time, and an upload directory; VESKMOVE's settings and trash directory.
void write_door_files(const Base& b) {
  vk::HostFileSystem& fs = host();
  fs.replace_file(b.path("VESKALIN.CFG"), vk::encode(vk::testing::caller_config()));
  std::string table;
  for (std::size_t i = 0; i < vk::protocol_count; ++i)
    table +=
        vk::encode(i == 0 ? vk::testing::protocol('Z', "ZMODEM", "Batch") : vk::new_protocol_rec());
  fs.replace_file(b.path("VESKALIN.PRO"), table);
  vk::testing::ExitInfo info;
  info.logon = "00:00";
  info.tmlimit = 1440;
  fs.replace_file(b.path("EXITINFO.BBS"), vk::testing::exitinfo_bytes(info));
  fs.make_directory(b.path("UPLOAD"));
  fs.make_directory(b.path("TRASH"));
  fs.replace_file(b.path("VESKMOVE.CFG"), vk::encode(vk::move_rec{"", "C:\\TRASH", "DF.CTL"}));
}

std::string bases_under = "/tmp";

Base& base(int dirs, int files) {
  static std::map<std::pair<int, int>, Base> bases;
  auto it = bases.find({dirs, files});
  if (it != bases.end()) return it->second;
  Base b;
  b.dirs = dirs;
  b.files = files;
  b.root = bases_under + "/vk-pbench-" + std::to_string(dirs) + "x" + std::to_string(files);
  b.made = b.root + ".made";
  vk::HostFileSystem& fs = host();
  // A base is made again when it is not whole (a run stopped while making
  // it, or part of /tmp cleared since).
  bool whole = fs.exists(b.made + "/MADE");
  for (int d = 1; whole && d <= dirs; ++d) whole = fs.is_directory(b.path(area_name(d)));
  if (!whole) {
    std::cerr << "making " << b.root << " ...\n";
    run({"/bin/rm", "-rf", b.root, b.made}, "/", child_environment({}));
    Timed made =
        run({bin("vk_make_filebase"), b.root, std::to_string(dirs), std::to_string(files),
             "--no-counters", "--missing=" + std::to_string(std::max(1, files / 100)), "--drive=C"},
            "/", child_environment({}));
    if (!made.ok) {
      std::cerr << "vk_make_filebase failed\n";
      std::exit(1);
    }
    fs.make_directory(b.made);
    for (int d = 1; d <= dirs; ++d) {
      fs.make_directory(b.made + "/" + area_name(d));
      for (const char* name : {"/FILES.BBS", "/FILES.DIL"})
        fs.replace_file(b.made + "/" + area_name(d) + name,
                        fs.read_file(b.path(area_name(d) + name)).value_or(""),
                        vk::FileSystem::Flush::by_system);
    }
    fs.replace_file(b.made + "/MADE", "");
  }
  write_door_files(b);
  std::string listing = fs.read_file(b.path(area_name(dirs) + "/FILES.BBS")).value_or("");
  for (const vk::text_line& line : vk::split_lines(listing))
    if (vk::is_entry(line.text)) b.last = vk::entry_name(line.body());
  return bases[{dirs, files}] = std::move(b);
}

// Puts back every FILES.BBS and FILES.DIL a run changed, and EXITINFO.BBS;
// what was written goes to the disk before the next run, so that no run
// waits for the writing out of the one before.
void restore(const Base& b) {
  vk::HostFileSystem& fs = host();
  bool changed = false;
  for (int d = 1; d <= b.dirs; ++d) {
    for (const char* name : {"/FILES.BBS", "/FILES.DIL"}) {
      const std::string rel = area_name(d) + name;
      std::optional<std::string> made = fs.read_file(b.made + "/" + rel);
      std::optional<std::string> now = fs.read_file(b.path(rel));
      if (made && now != made) {
        fs.replace_file(b.path(rel), *made, vk::FileSystem::Flush::by_system);
        changed = true;
      }
    }
  }
  if (changed) {
    int fd = ::open(b.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::syncfs(fd);
      ::close(fd);
    }
  }
  vk::testing::ExitInfo info;
  info.logon = "00:00";
  info.tmlimit = 1440;
  fs.replace_file(b.path("EXITINFO.BBS"), vk::testing::exitinfo_bytes(info));
}

std::vector<std::string> in_every_area(const Base& b, const char* name) {
  std::vector<std::string> out;
  for (int d = 1; d <= b.dirs; ++d) out.push_back(b.path(area_name(d) + "/" + name));
  return out;
}

// cat of the given files, its output to /dev/null.
Timed cat(const std::vector<std::vector<std::string>>& groups) {
  std::vector<std::string> argv = {"/bin/cat"};
  for (const auto& g : groups) argv.insert(argv.end(), g.begin(), g.end());
  return run(argv, "/", child_environment({}));
}

// ---------------------------------------------------------------------------
// Cases

struct Case {
  std::string name;
  Base* base;
  std::function<Timed()> program, reference;
  bool restore_before = true;
};

std::map<std::string, std::string> drive_c(const Base& b) { return {{"VESKALIN_DRIVE_C", b.root}}; }

Timed door_visit(const Base& b, const std::string& request) {
  return run({bin("veskalin")}, b.root, child_environment(drive_c(b)), Line::socket,
             {{"<!> to QUIT\n\r", "Z" + request + "\r"},
              {"Download this file? (Y/n)", "N"},
              {"[!] ABORT  ", "!"}});
}

Timed tool(const Base& b, const std::string& program, std::vector<std::string> args = {}) {
  std::vector<std::string> argv = {bin(program)};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back("--no-pauses");
  return run(argv, b.root, child_environment(drive_c(b)));
}

Timed purge(const Base& b) {
  // The chooser offers VESKALIN.CFG first (VESKMOVE.CFG is there too);
  // the Q for the menu waits behind the 3 until the purge is done.
  return run({bin("veskedit")}, b.root, child_environment(drive_c(b)), Line::terminal,
             {{"(1 of 2)", "\r"}, {"Selection?", "3Q"}});
}

Case door_exact(Base& b) {
  return {"door, exact request (" + std::to_string(b.dirs) + "x" + std::to_string(b.files) + ")",
          &b, [&b] { return door_visit(b, b.last); },
          [&b] { return cat({in_every_area(b, "FILES.DIL")}); }};
}

Case door_wild(Base& b) {
  // The name without its first two characters (F0 in every name) and its
  // extension: held by that one file only.
  return {"door, wildcard request (" + std::to_string(b.dirs) + "x" + std::to_string(b.files) + ")",
          &b, [&b] { return door_visit(b, "*" + vk::name_part(b.last).substr(2)); },
          [&b] { return cat({in_every_area(b, "FILES.DIL")}); }};
}

Case veskset(Base& b) {
  return {"VESKSET adding (" + std::to_string(b.entries()) + " entries)", &b,
          [&b] { return tool(b, "veskset"); },
          [&b] {
            return cat(
                {{b.path("DF.CTL")}, in_every_area(b, "FILES.BBS"), in_every_area(b, "FILES.DIL")});
          }};
}

Case cntprep(Base& b) {
  return {"CNTPREP (" + std::to_string(b.entries()) + " entries)", &b,
          [&b] { return tool(b, "cntprep"); },
          [&b] {
            return cat({{b.path("DF.CTL")}, in_every_area(b, "FILES.BBS")});
          }};
}

Case cntprep_floor(Base& b, const std::string& self) {
  return {"CNTPREP against its file-work floor (" + std::to_string(b.entries()) + " entries)", &b,
          [&b] { return tool(b, "cntprep"); },
          [&b, self] {
            restore(b);
            return run({self, "--cntprep-floor"}, b.root, child_environment(drive_c(b)));
          }};
}

Case veskmove(Base& b) {
  return {"VESKMOVE -r (" + std::to_string(b.entries()) + " entries)", &b,
          [&b] { return tool(b, "veskmove", {"-r"}); },
          [&b] {
            Timed f = run({"/usr/bin/find", b.root, "-type", "f"}, "/", child_environment({}));
            Timed c = cat({{b.path("DF.CTL")}, in_every_area(b, "FILES.DIL")});
            return Timed{f.ms + c.ms, 0, f.ok && c.ok};
          },
          false};
}

Case veskedit_purge(Base& b) {
  return {"VESKEDIT purge (" + std::to_string(b.entries()) + " entries)", &b,
          [&b] { return purge(b); },
          [&b] {
            return cat({{b.path("DF.CTL")}, in_every_area(b, "FILES.DIL")});
          }};
}

// The same purge where no directory has a DIL.BAK yet (each removed,
// untimed, before the run, and the removals through the disk's journal):
// every back-up made anew. Where one holds the database's bytes already, as
// after the run before, it is left as it is.
Case veskedit_first_purge(Base& b) {
  Case c = veskedit_purge(b);
  c.name = "VESKEDIT purge, no DIL.BAK yet (" + std::to_string(b.entries()) + " entries)";
  c.program = [&b] {
    for (int d = 1; d <= b.dirs; ++d) ::unlink(b.path(area_name(d) + "/DIL.BAK").c_str());
    if (int fd = ::open(b.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
      ::syncfs(fd);
      ::close(fd);
    }
    return purge(b);
  };
  return c;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty()      ? 0
         : v.size() % 2 ? v[v.size() / 2]
                        : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A run's medians, for the cost per entry from one base to the next.
struct Medians {
  double entries = 0, program = 0, reference = 0;
};

// Prints the case's row and gives its medians. With `empty` (the same
// program over a base of one empty directory, run in every round beside
// the other two), the row gives the time per entry beyond it: of each
// round, the program's time less the empty run's, divided by the entries;
// their median, min and max. With `smaller` (the medians over a smaller
// base), also the cost of each entry the larger base adds, the program's
// and the reference's: the difference of the medians over the difference
// of the entries.
Medians measure(const Case& c, int rounds, const Case* empty = nullptr,
                const Medians* smaller = nullptr) {
  std::vector<double> prog, ref, ratio, per_entry, start_up;
  long rss = 0;
  for (int r = 0; r < rounds; ++r) {
    Timed p, q, e;
    for (int step = 0; step < 2; ++step) {
      if ((step == 0) == (r % 2 == 0)) {
        if (c.restore_before) restore(*c.base);
        p = c.program();
      } else {
        q = c.reference();
      }
    }
    if (empty) {
      if (empty->restore_before) restore(*empty->base);
      e = empty->program();
    }
    if (!p.ok || !q.ok || (empty && !e.ok)) {
      std::cout << "| " << c.name << " | failed (" << (p.ok ? "reference" : "program") << ") |\n";
      return {};
    }
    prog.push_back(p.ms);
    ref.push_back(q.ms);
    ratio.push_back(p.ms / q.ms);
    if (empty) {
      per_entry.push_back((p.ms - e.ms) * 1000.0 / static_cast<double>(c.base->entries()));
      start_up.push_back(e.ms);
    }
    rss = std::max(rss, p.rss_kib);
  }
  char row[512];
  std::snprintf(row, sizeof row, "| %s | %.1f ms | %.1f ms | %.2f / %.2f / %.2f | %.1f MiB |",
                c.name.c_str(), median(prog), median(ref),
                *std::min_element(ratio.begin(), ratio.end()), median(ratio),
                *std::max_element(ratio.begin(), ratio.end()), rss / 1024.0);
  std::cout << row;
  if (empty) {
    std::snprintf(row, sizeof row, " %.3f / %.3f / %.3f µs | %.1f / %.1f / %.1f ms |",
                  *std::min_element(per_entry.begin(), per_entry.end()), median(per_entry),
                  *std::max_element(per_entry.begin(), per_entry.end()),
                  *std::min_element(start_up.begin(), start_up.end()), median(start_up),
                  *std::max_element(start_up.begin(), start_up.end()));
    std::cout << row;
  }
  const Medians now{static_cast<double>(c.base->entries()), median(prog), median(ref)};
  if (smaller && smaller->program > 0) {
    const double added = now.entries - smaller->entries;
    std::snprintf(row, sizeof row, " %.3f µs | %.3f µs |",
                  (now.program - smaller->program) * 1000.0 / added,
                  (now.reference - smaller->reference) * 1000.0 / added);
    std::cout << row;
  } else if (empty) {
    std::cout << " | |";
  }
  std::cout << "\n" << std::flush;
  return now;
}

// The floor of CNTPREP's file work, run in the base: DF.CTL read, then each
// listing held locked, read and replaced, FILES.BAK kept, by the calls
// CNTPREP makes, with contents of the size CNTPREP gives (each entry grows
// by its counter, "[000] ") but no counter made.
int cntprep_floor() {
  vk::HostFileSystem fs(vk::DriveMap::from_environment());
  std::optional<std::string> list = fs.read_file("DF.CTL");
  if (!list) return 1;
  for (const vk::control_line& line : vk::read_control_file(*list)) {
    const std::string bbs = line.path + "\\FILES.BBS";
    fs.work_in(line.path);
    std::unique_ptr<vk::File> held = fs.open_locked(bbs, vk::OpenMode::update, 0, 0);
    std::optional<std::string_view> old = held ? held->view() : std::nullopt;
    if (!old) return 1;
    std::string fresh(*old);
    fresh.append(static_cast<std::size_t>(std::count(old->begin(), old->end(), '\n')) * 5, ' ');
    if (fs.replace_with_backup(bbs, line.path + "\\FILES.BAK", fresh,
                               vk::FileSystem::Flush::by_system) !=
        vk::FileSystem::BackupResult::done)
      return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 11;
  std::string only;
  bool scaling = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--cntprep-floor") return cntprep_floor();
    if (a.starts_with("--rounds=")) rounds = std::max(1, std::atoi(a.c_str() + 9));
    if (a.starts_with("--only=")) only = a.substr(7);
    if (a == "--scaling") scaling = true;
    if (a.starts_with("--under=")) bases_under = a.substr(8);
  }
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = '\0';

  std::vector<Case> cases;
  if (!scaling) {
    Base& big = base(200, 2000);
    Base& wide = base(1822, 110);
    cases = {door_exact(big),          door_wild(big), door_exact(wide),
             door_wild(wide),          veskset(big),   cntprep(big),
             cntprep_floor(big, self), veskmove(big),  veskedit_purge(big),
             veskedit_first_purge(big)};
    std::cout << "| run | program | reference | ratio min / median / max | peak memory |\n"
                 "|---|---|---|---|---|\n";
  } else {
    // Each tool over one empty directory first: what a run costs before its
    // first entry (start-up, the title, the files read whatever the base).
    Base& empty = base(1, 0);
    std::vector<Case> at_start = {veskset(empty), cntprep(empty), veskmove(empty),
                                  veskedit_purge(empty)};
    std::cout << "| run | program | reference | ratio min / median / max | peak memory | per entry "
                 "beyond the empty run, min / median / max | the empty run, min / median / max "
                 "| per entry added since the smaller base: program | reference |\n"
                 "|---|---|---|---|---|---|---|---|---|\n";
    std::vector<Medians> smaller(at_start.size());
    for (int dirs : {10, 100, 1000}) {
      Base& b = base(dirs, 2000);
      std::vector<Case> tools = {veskset(b), cntprep(b), veskmove(b), veskedit_purge(b)};
      // The small bases, quick to run and the most disturbed by the
      // machine's noise, get more rounds; the largest fewer.
      const int n = dirs <= 10 ? rounds * 3 : dirs >= 1000 ? std::max(5, rounds / 2) : rounds;
      for (std::size_t t = 0; t < tools.size(); ++t)
        if (only.empty() || tools[t].name.find(only) != std::string::npos)
          smaller[t] = measure(tools[t], n, &at_start[t], &smaller[t]);
    }
    return 0;
  }
  for (const Case& c : cases)
    if (only.empty() || c.name.find(only) != std::string::npos) measure(c, rounds);
  return 0;
}
