// A board on two hosts: one file base on a shared volume, seen by each host
// through its own mount, door nodes on both at once, and the sysop's tools
// run from the second host while the nodes book. Every counter, credit,
// record and log line must come out exact.
//
// Runs where VK_CLUSTER_HOSTS names two mounts of the same volume
// ("/mnt/a:/mnt/b"); scripts/cluster makes them. VK_CLUSTER_NODES (nodes a
// host, 4) and VK_CLUSTER_ROUNDS (visits a node, 3) set the size.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "formats/text.h"
#include "platform/host_files.h"
#include "testing/run.h"
#include "testing/transfer_bbs.h"

namespace vk::testing {
namespace {

int env_number(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

// VESKEDIT's purge on a pseudo-terminal: menu choice 3, then Q. Its exit
// status, or -1 when it did not end within a minute; what it showed in
// *screen.
int purge_on_terminal(const std::string& dir, std::map<std::string, std::string> env,
                      std::string* screen_out) {
  env["TERM"] = "xterm";
  std::vector<std::string> env_s = child_environment(env);
  std::string program = std::string(VK_BIN_DIR) + "/veskedit";
  std::vector<char*> argv_p{program.data(), nullptr}, env_p;
  for (std::string& s : env_s) env_p.push_back(s.data());
  env_p.push_back(nullptr);
  struct winsize ws {};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    execve(argv_p[0], argv_p.data(), env_p.data());
    _exit(127);
  }
  if (pid < 0) return -1;
  std::string screen;
  bool sent = false, ended = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    struct pollfd p {
      master, POLLIN, 0
    };
    if (poll(&p, 1, 1000) <= 0) continue;
    char buf[4096];
    ssize_t n = read(master, buf, sizeof buf);
    ended = n <= 0;  // the terminal's other side is closed: the program has ended
    if (n > 0) screen.append(buf, static_cast<std::size_t>(n));
    // The Q waits behind the 3 until the purge is done.
    if (!sent && screen.find("Selection?") != std::string::npos) {
      sent = write(master, "3Q", 2) == 2;
    }
  }
  close(master);
  *screen_out = screen;
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!ended) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::size_t count_of(const std::vector<std::string>& lines, std::string_view text) {
  std::size_t n = 0;
  for (const std::string& l : lines) n += l.find(text) != std::string::npos;
  return n;
}

// The names at the starts of a listing's lines.
std::multiset<std::string> listed_names(const std::string& listing) {
  std::multiset<std::string> out;
  std::size_t at = 0;
  while (at < listing.size()) {
    std::size_t end = listing.find('\n', at);
    std::string line = listing.substr(at, end - at);
    if (!line.empty() && line[0] != ' ' && line[0] != '\r')
      out.insert(line.substr(0, line.find(' ')));
    at = end == std::string::npos ? listing.size() : end + 1;
  }
  return out;
}

// The two mounts of VK_CLUSTER_HOSTS, one for each host; false when it is
// not set.
bool cluster_hosts(std::string mount[2]) {
  const char* hosts_env = std::getenv("VK_CLUSTER_HOSTS");
  if (!hosts_env) return false;
  std::string hosts_text = hosts_env;
  std::size_t colon = hosts_text.find(':');
  EXPECT_NE(colon, std::string::npos) << "VK_CLUSTER_HOSTS=" << hosts_text;
  mount[0] = hosts_text.substr(0, colon);
  mount[1] = colon == std::string::npos ? "" : hosts_text.substr(colon + 1);
  return colon != std::string::npos;
}

// A file being replaced on one host has its temporary file beside it. The
// clean-up of leftovers that a run on the other host makes in the same
// directory at that moment must take it for a live one and leave it.
TEST(Cluster, AReplacementUnderWayOnOneHostKeepsItsFileFromTheOther) {
  std::string mount[2];
  if (!cluster_hosts(mount))
    GTEST_SKIP() << "VK_CLUSTER_HOSTS is not set (scripts/cluster sets it)";
  TempDir on_volume(mount[0]);
  const std::string rel = on_volume.path().string().substr(mount[0].size());
  write_file(on_volume / "FILES.BBS", "old\r\n");
  TempDir local;
  const std::string feed = local / "feed";
  ASSERT_EQ(mkfifo(feed.c_str(), 0600), 0);
  constexpr std::size_t part = 1 << 16, length = 4 * part;
  const std::string bytes(length, 'n');

  // Host one replaces FILES.BBS with what it reads from the pipe.
  pid_t pid = fork();
  if (pid == 0) {
    DriveMap drives;
    drives.host['C' - 'A'] = mount[0] + rel;
    HostFileSystem files(drives);
    std::unique_ptr<File> source = files.open(feed, OpenMode::read);
    _exit(source && files.replace_file_from("C:\\FILES.BBS", *source, length) ? 0 : 1);
  }
  int to_child = open(feed.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(to_child, 0);
  // The pipe holds one part: once three are written, two have been read and
  // the first is in the temporary file.
  ASSERT_EQ(write(to_child, bytes.data(), 3 * part), static_cast<ssize_t>(3 * part));

  // Host two clears the leftovers of the same file meanwhile.
  DriveMap drives;
  drives.host['C' - 'A'] = mount[1] + rel;
  HostFileSystem other(drives);
  other.clear_leftovers("C:\\FILES.BBS");

  ASSERT_EQ(write(to_child, bytes.data(), part), static_cast<ssize_t>(part));
  close(to_child);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the replacement on the first host failed: its temporary file was taken";
  EXPECT_TRUE(read_file(on_volume / "FILES.BBS") == bytes) << "FILES.BBS is not the new one";
}

TEST(Cluster, NodesOnTwoHostsBookEveryVisitExactly) {
  std::string mount[2];
  if (!cluster_hosts(mount))
    GTEST_SKIP() << "VK_CLUSTER_HOSTS is not set (scripts/cluster sets it)";
  const int per_host = env_number("VK_CLUSTER_NODES", 4);
  const int rounds = env_number("VK_CLUSTER_ROUNDS", 3);
  const int nodes = 2 * per_host;
  constexpr int per_visit = 10;  // FOO.ZIP taken ten times in a download visit
  constexpr int listed = 20;     // FILES\B entries that VESKSET gives records

  // The board, made through the first host's mount; `on(h)` is where host h
  // sees it.
  TransferBbs shared(mount[0]);
  const std::string rel = shared.dir().substr(mount[0].size());
  const auto on = [&](int h) { return mount[h] + rel; };
  shared.config.system_log = "C:\\SYSTEM.LOG";
  shared.config.down_log = "C:\\DOWN.LOG";
  shared.config.upload_log = "C:\\UP.LOG";
  shared.proto.batch = per_visit;
  shared.proto.blind = 0;  // every upload is announced
  shared.users = {{user_rec{"", 0, 0}, {}}};
  for (int k = 0; k < nodes; ++k)
    shared.users.push_back({user_rec{"CALLER " + std::to_string(k + 1), 1000, 0}, {}});
  shared.users.push_back({user_rec{"ANN UPLOADER", 10, 1}, {}});
  shared.add_file("FILES\\A", "FOO.ZIP", 1500, {"FOO", "ANN UPLOADER", 1});
  for (int i = 0; i < listed; ++i) {
    std::string name = "B" + std::to_string(100 + i) + ".ZIP";
    shared.write("FILES\\B\\" + name, "listed, no record yet");
    shared.bbs["FILES\\B"] += name + " A listed file\r\n";
  }
  // An upload's protocol leaves the announced file in the upload directory.
  shared.protocol_action(
      "[ -n \"$VK_UPLOAD\" ] && printf 'from %s\\n' \"$VK_UPLOAD\" > "
      "\"$VK_UPLOAD\"\n");
  shared.write_setup();
  shared.write("UPLOAD\\FILES.BBS", "");
  shared.write("UPLOAD\\FILES.DIL", "");
  for (int k = 0; k < nodes; ++k) {
    const std::string node = "NODE" + std::to_string(k + 1);
    shared.make_dir(node);
    shared.write_config(shared.config, node + "\\VESKALIN.CFG");
    shared.write_protocols({shared.proto}, node + "\\VESKALIN.PRO");
    shared.write(node + "\\DF.CTL", "C:\\FILES\\A\r\n");
    shared.write(node + "\\DSZLOG", "");
    std::filesystem::create_symlink("../USERS.DIL", shared.path(node + "\\USERS.DIL"));
  }
  // The sysop's directory on the second host, naming every directory.
  shared.make_dir("SYSOP");
  shared.write_config(shared.config, "SYSOP\\VESKALIN.CFG");
  shared.write("SYSOP\\DF.CTL", "C:\\FILES\\A\r\nC:\\FILES\\B\r\nC:\\UPLOAD\r\n");
  const std::string sysop = on(1) + "/SYSOP";
  const std::vector<std::string> sysop_env = {"VESKALIN_DRIVE_C=" + on(1)};
  const std::map<std::string, std::string> sysop_terminal = {{"VESKALIN_DRIVE_C", on(1)}};

  // Both mounts pass the door's own check of a shared set-up.
  for (int h = 0; h < 2; ++h) {
    e2e::Result check = e2e::run(
        "veskalin", {"--check"}, on(h) + "/NODE1",
        {"VESKALIN_DRIVE_C=" + on(h), "VESKALIN_COM1=stdio", "PATH=" + on(h) + ":/usr/bin:/bin"});
    EXPECT_EQ(check.output.find("VESKALIN_DRIVE_C="), std::string::npos) << check.output;
  }

  // The tools, over and over from the second host while the nodes book.
  std::atomic<bool> visits_done{false};
  int tool_rounds = 0;
  std::vector<std::string> tool_faults;
  std::thread tools([&] {
    while (!visits_done) {
      e2e::Result c = e2e::run("cntprep", {"--no-pauses"}, sysop, sysop_env);
      if (c.exit_code != 0) tool_faults.push_back("cntprep: " + c.output + c.error);
      e2e::Result s = e2e::run("veskset", {"--no-pauses"}, sysop, sysop_env);
      if (s.exit_code != 0) tool_faults.push_back("veskset: " + s.output + s.error);
      std::string screen;
      int p = purge_on_terminal(sysop, sysop_terminal, &screen);
      if (p != 0) tool_faults.push_back("purge ended with " + std::to_string(p) + ":\n" + screen);
      ++tool_rounds;
    }
  });

  // Each round every node has one visit, all at once: a caller of its own
  // downloading, or uploading, or a new caller who arrives on several nodes
  // of both hosts at the same moment.
  std::vector<int> downloads_by(nodes, 0), uploads_by(nodes, 0);
  std::map<std::string, int> new_caller_downloads;
  std::vector<std::string> uploads;
  int visits = 0;
  std::mutex failures_lock;
  std::vector<std::string> failures;
  const auto started = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) {
    std::vector<std::thread> visit;
    for (int k = 0; k < nodes; ++k) {
      const int host = k < per_host ? 0 : 1, kind = (k + r) % 3;
      const std::string node_dir = on(host) + "/NODE" + std::to_string(k + 1);
      ExitInfo info = shared.exitinfo;
      info.name = "CALLER " + std::to_string(k + 1);
      DoorOptions o = shared.options({"-n" + std::to_string(k + 1)});
      o.dir = node_dir;
      o.env["VESKALIN_DRIVE_C"] = on(host);
      o.env["PATH"] = on(host) + ":/usr/bin:/bin";
      std::string upload;
      if (kind == 0) {
        downloads_by[k] += per_visit;
      } else if (kind == 1) {
        upload = "U" + std::to_string(k + 1) + "R" + std::to_string(r + 1) + ".ZIP";
        o.args.push_back("-u");
        o.env["VK_UPLOAD"] = upload;
        uploads.push_back(upload);
        ++uploads_by[k];
      } else {
        info.name = "NEW CALLER " + std::to_string(r + 1);
        ++new_caller_downloads[info.name];
      }
      write_file(node_dir + "/EXITINFO.BBS", exitinfo_bytes(info));
      ++visits;
      visit.emplace_back([&, o, kind, upload, k] {
        DoorProcess door(shared, o);
        if (kind == 0) {
          std::string keys = "ZFOO.ZIP\rY";
          for (int i = 1; i < per_visit; ++i) keys += "AFOO.ZIP\rY";
          door.send(keys + "S");
        } else if (kind == 1) {
          door.send("Z");
          door.read_until("(All uploads must be identified prior to transfer)\n\r", 60000);
          door.send(upload + "\rSent from one of two hosts\rS");
        } else {
          door.send("ZFOO.ZIP\rYS");
        }
        int code = door.wait(120000);
        std::string seen = door.caller_bytes();
        if (code != 0 || seen.find("Returning you to the BBS") == std::string::npos) {
          std::lock_guard<std::mutex> hold(failures_lock);
          failures.push_back("node " + std::to_string(k + 1) + " round " + std::to_string(r + 1) +
                             " ended with " + std::to_string(code) + ":\n" + seen + "\n" +
                             door.errors());
        }
      });
    }
    for (std::thread& t : visit) t.join();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  visits_done = true;
  tools.join();
  for (const std::string& f : failures) ADD_FAILURE() << f;
  for (const std::string& f : tool_faults) ADD_FAILURE() << f;
  EXPECT_GE(tool_rounds, 1);

  int downloads = 0;
  for (int n : downloads_by) downloads += n;
  for (const auto& [name, n] : new_caller_downloads) downloads += n;
  const int booked = downloads + static_cast<int>(uploads.size());

  char counter[8];
  std::snprintf(counter, sizeof counter, "[%03d]", downloads);
  EXPECT_EQ(shared.listing("FILES\\A"), "FOO.ZIP " + std::string(counter) + " A file\r\n");

  std::vector<user_entry> users = shared.users_now();
  EXPECT_EQ(users.size(), 2u + nodes + new_caller_downloads.size());
  std::map<std::string, int> records;
  for (const user_entry& u : users) ++records[u.user.name];
  for (int k = 0; k < nodes; ++k) {
    const std::string name = "CALLER " + std::to_string(k + 1);
    EXPECT_EQ(records[name], 1) << name;
    EXPECT_EQ(shared.user(name).user.credit, 1000 - downloads_by[k] + 4 * uploads_by[k]) << name;
  }
  for (const auto& [name, n] : new_caller_downloads) {
    EXPECT_EQ(records[name], 1) << name;
    EXPECT_EQ(shared.user(name).user.credit, 10 - n) << name;
  }
  EXPECT_EQ(shared.user("ANN UPLOADER").user.credit, 10 + 2 * downloads);
  EXPECT_EQ(shared.user("ANN UPLOADER").user.down, 1 + 2 * downloads);

  EXPECT_EQ(shared.log_lines("DOWN.LOG").size(), static_cast<std::size_t>(downloads));
  EXPECT_EQ(shared.log_lines("UP.LOG").size(), uploads.size());
  std::vector<std::string> system_log = shared.log_lines("SYSTEM.LOG");
  EXPECT_EQ(count_of(system_log, " FOO.ZIP DOWNLOADED for 1500 bytes"),
            static_cast<std::size_t>(downloads));
  EXPECT_EQ(count_of(system_log, "UPLOADED for"), uploads.size());
  EXPECT_EQ(count_of(system_log, "VESKALIN Exited"), static_cast<std::size_t>(visits));

  // Every upload listed and recorded once, through every rewrite the tools
  // made of those files meanwhile.
  std::multiset<std::string> want(uploads.begin(), uploads.end()), recorded;
  EXPECT_EQ(listed_names(shared.listing("UPLOAD")), want);
  for (const file_rec& f : shared.records("UPLOAD")) recorded.insert(f.fname + ".ZIP");
  EXPECT_EQ(recorded, want);
  for (const std::string& u : uploads) EXPECT_TRUE(shared.exists("UPLOAD\\" + u)) << u;
  // VESKSET gave each FILES\B entry one record; CNTPREP each a counter.
  std::multiset<std::string> b_records;
  for (const file_rec& f : shared.records("FILES\\B")) b_records.insert(f.fname);
  EXPECT_EQ(b_records.size(), static_cast<std::size_t>(listed));
  EXPECT_EQ(std::set<std::string>(b_records.begin(), b_records.end()).size(),
            static_cast<std::size_t>(listed));
  const std::string b_listing = shared.listing("FILES\\B");
  std::size_t counters = 0;
  for (std::size_t at = 0; (at = b_listing.find(".ZIP [000] ", at)) != std::string::npos; ++at)
    ++counters;
  EXPECT_EQ(counters, static_cast<std::size_t>(listed)) << b_listing;

  std::printf(
      "cluster: 2 hosts x %d nodes, %d rounds: %d visits (%d by new callers), %d "
      "bookings (%d downloads, %zu uploads) in %.1f s; %d rounds of cntprep, veskset and the "
      "purge from the second host meanwhile\n",
      per_host, rounds, visits, static_cast<int>([&] {
        int n = 0;
        for (const auto& [name, c] : new_caller_downloads) n += c;
        return n;
      }()),
      booked, downloads, uploads.size(), seconds, tool_rounds);
}

}  // namespace
}  // namespace vk::testing
