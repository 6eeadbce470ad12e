// Bad input and faults, with the real door: a full disk under the upload
// directory and the logs, and visits killed at any moment of their bookings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <thread>

#include "formats/bytes.h"
#include "formats/file_rec.h"
#include "testing/file_events.h"
#include "testing/run.h"
#include "testing/transfer_bbs.h"

namespace vk::testing {
namespace {

// A small file system for a test at `dir`: a tmpfs of 64 KiB when this
// process may mount one (as root), in a mount namespace of its own so that
// nothing outlives the test. Otherwise nothing is mounted and mounted() is
// false.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& dir) : dir_(dir) {
    mounted_ = own_mounts() && mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k,mode=0777") == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  static bool own_mounts() {
    static const bool done = unshare(CLONE_NEWNS) == 0 &&
                             mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return done;
  }
  std::string dir_;
  bool mounted_ = false;
};

// Text lines of `line` (CR LF each) up to exactly `size` bytes, the last
// line padded: a file whose next line does not fit in its last block.
std::string lines_of(std::string_view line, std::size_t size) {
  std::string out;
  while (out.size() + 2 * (line.size() + 2) <= size) out += std::string(line) + "\r\n";
  out += std::string(size - out.size() - 2, '.') + "\r\n";
  return out;
}

// Fills the file system of `dir` to its last byte.
void fill(const std::string& dir) {
  int fd = open((dir + "/FILLER").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  ASSERT_GE(fd, 0);
  std::string block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  while (write(fd, "f", 1) > 0) {
  }
  close(fd);
}

// The upload directory D:\NEW and the logs on a full disk: the announced
// upload is not thanked or paid, no file keeps part of a line or record,
// and the sysop reads why on standard error. Once there is room again the
// next visit's lines and records follow the old ones whole.
TEST(FullDisk, NothingTornNothingPaidTheSysopTold) {
  TransferBbs bbs;
  TempBbs drive_d;
  SmallFileSystem small(drive_d.dir());
  const std::string d = drive_d.dir();
  drive_d.make_dir("NEW");
  std::string dil;
  for (int n = 0; n < 80; ++n) dil += encode(file_rec{"F" + std::to_string(n), "", 1});
  ASSERT_EQ(dil.size(), 4080u);  // 16 bytes short of a block
  const std::string listing = lines_of("OLD.ZIP [000] A file from before", 4090);
  const std::string log = lines_of("1-Jan-94 10:00  An old line", 4095);
  drive_d.write("NEW/FILES.DIL", dil);
  drive_d.write("NEW/FILES.BBS", listing);
  drive_d.write("SYSTEM.LOG", log);
  drive_d.write("UP.LOG", log);
  drive_d.write("NEW/NEWFILE.ZIP", std::string(100, 'n'));

  bbs.config.up_dir = "D:\\NEW";
  bbs.config.system_log = "D:\\SYSTEM.LOG";
  bbs.config.upload_log = "D:\\UP.LOG";
  bbs.proto.blind = 0;
  bbs.proto.p[1][1] = "";
  bbs.protocol_log({log_line("Z", 100, d + "/NEW/NEWFILE.ZIP")});
  bbs.write_setup();
  DoorOptions o = bbs.options({"-u"});
  o.env["VESKALIN_DRIVE_D"] = d;
  if (small.mounted()) {
    fill(d);
  } else {
    // No mount here: every file the door writes stops at 4096 bytes, which
    // is where the files above run out of room.
    std::printf("(no tmpfs can be mounted here: a file size limit makes the full disk)\n");
    o.file_size_limit = 4096;
  }
  std::string errors;  // the door's standard error
  {
    DoorProcess door(bbs, o);
    door.send("Z");
    await(door, "(All uploads must be identified prior to transfer)\n\r");
    door.send("NEWFILE.ZIP\rA new file for the full disk\rS");
    EXPECT_EQ(door.wait(), 0);
    std::string seen = plain(door.caller_bytes());
    EXPECT_EQ(seen.find("successfully received"), std::string::npos);
    EXPECT_NE(seen.find("NEWFILE.ZIP cannot be listed now; no points are given for it."),
              std::string::npos);
    EXPECT_NE(
        door.transcript().find("NEWFILE.ZIP not booked: D:\\NEW\\FILES.DIL cannot be written"),
        std::string::npos);
    errors = door.errors();
  }
  // Sizes first, so that a failure does not print whole files.
  EXPECT_EQ(drive_d.read("NEW/FILES.DIL").value_or("").size(), dil.size());
  EXPECT_EQ(drive_d.read("NEW/FILES.BBS").value_or("").size(), listing.size());
  EXPECT_EQ(drive_d.read("SYSTEM.LOG").value_or("").size(), log.size());
  EXPECT_EQ(drive_d.read("UP.LOG").value_or("").size(), log.size());
  EXPECT_EQ(bbs.user("JOHN SMITH").user.credit, 20);
  EXPECT_NE(errors.find("veskalin: NEWFILE.ZIP not booked: D:\\NEW\\FILES.DIL cannot be written "
                        "(the disk is full)\n"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("veskalin: D:\\SYSTEM.LOG cannot be written (the disk is full); the line "
                        "was: "),
            std::string::npos)
      << errors;

  // Room again: the same upload is booked, each file's old bytes kept.
  if (small.mounted()) {
    ASSERT_EQ(unlink((d + "/FILLER").c_str()), 0);
  }
  o.file_size_limit = 0;
  DoorProcess again(bbs, o);
  again.send("Z");
  await(again, "(All uploads must be identified prior to transfer)\n\r");
  again.send("NEWFILE.ZIP\rA new file for the full disk\rS");
  EXPECT_EQ(again.wait(), 0);
  std::string now = drive_d.read("NEW/FILES.DIL").value_or("");
  ASSERT_EQ(now.size(), dil.size() + file_rec_size);
  EXPECT_TRUE(now.compare(0, dil.size(), dil) == 0);
  EXPECT_EQ(decode_file_recs(now).back(), (file_rec{"NEWFILE", "JOHN SMITH", 3}));
  EXPECT_EQ(drive_d.read("NEW/FILES.BBS"),
            listing + "NEWFILE.ZIP A new file for the full disk\r\n");
  std::string system_log = drive_d.read("SYSTEM.LOG").value_or("");
  ASSERT_GT(system_log.size(), log.size());
  EXPECT_TRUE(system_log.compare(0, log.size(), log) == 0);
  EXPECT_NE(system_log.find("  VESKALIN entered by JOHN SMITH\r\n", log.size()), std::string::npos);
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(system_log[log.size()])));
  EXPECT_EQ(bbs.user("JOHN SMITH").user.credit, 24);
}

// ---------------------------------------------------------------------------
// Visits killed during their bookings.

bool is_log_line(const std::string& line) {
  static const std::regex form(R"([0-9]{1,2}-[A-Z][a-z]{2}-[0-9]{1,2} [0-9]{2}:[0-9]{2}  \S.*)");
  return std::regex_match(line, form);
}

// Every line of the log whole: each one dated, each ending with CR LF.
void expect_whole_log(const TransferBbs& bbs, std::string_view name) {
  std::string text = bbs.read(name).value_or("");
  EXPECT_TRUE(text.empty() || text.ends_with("\r\n")) << name << ":\n" << text;
  for (const std::string& line : bbs.log_lines(name)) {
    EXPECT_TRUE(is_log_line(line)) << name << ": " << line;
  }
}

int count_of(const std::vector<std::string>& lines, std::string_view text) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(text) != std::string::npos;
  }));
}

// What one kind of visit books, in the order the door writes it; each step
// tells from the files whether it is there.
struct Visit {
  const char* kind;
  std::vector<std::string> args;
  std::string keys;
  std::vector<std::pair<const char*, std::function<bool(const TransferBbs&)>>> steps;
};

// The door's writes after its protocol has ended, as the directories it
// books in see them: each change to a file there is an inotify event,
// made as the write is, in the order of the writes.
class WritesAfterProtocol {
 public:
  // `done` is the file the protocol makes as it ends, in the first of
  // `dirs`.
  WritesAfterProtocol(const std::vector<std::string>& dirs, std::string done)
      : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)), done_(std::move(done)) {
    for (const std::string& d : dirs) {
      const int wd = inotify_add_watch(fd_, d.c_str(), IN_CREATE | IN_MODIFY);
      if (first_ < 0) first_ = wd;
    }
  }
  ~WritesAfterProtocol() { close(fd_); }
  WritesAfterProtocol(const WritesAfterProtocol&) = delete;
  WritesAfterProtocol& operator=(const WritesAfterProtocol&) = delete;

  // Waits until the protocol has ended and `n` writes have been made
  // since: true. False once the process behind `ended` (a pidfd) has ended
  // with fewer, or after timeout_ms. writes() tells how many were seen.
  bool await(int n, int ended, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    alignas(inotify_event) char buf[8192];
    for (;;) {
      ssize_t got;
      while ((got = read(fd_, buf, sizeof buf)) > 0) {
        for (ssize_t at = 0; at < got;) {
          const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
          at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
          if ((ev->mask & IN_CREATE) && ev->wd == first_ && ev->len > 0 && ev->name == done_) {
            after_ = true;
          } else if ((ev->mask & IN_MODIFY) && after_) {
            ++writes_;
          } else {
            continue;
          }
          if (after_ && writes_ == n) return true;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      pollfd p[2] = {{fd_, POLLIN, 0}, {ended, POLLIN, 0}};
      if (left <= 0 || poll(p, 2, static_cast<int>(left)) <= 0) return false;
      // Ended: what it wrote before its end is read first.
      if (!(p[0].revents & POLLIN) && (p[1].revents & POLLIN)) return false;
    }
  }
  int writes() const { return writes_; }

 private:
  int fd_;
  int first_ = -1;  // the watch of the directory `done` is made in
  std::string done_;
  bool after_ = false;
  int writes_ = 0;
};

// A download visit (FOO.ZIP, price 1, uploaded by ANN) and an upload visit
// (NEW.ZIP announced), each started anew from the same files and killed
// with SIGKILL once its protocol has ended, at a random one of the writes
// it makes from then on and a random moment after it. Whatever moment the
// kill lands on, every file is whole, and what is booked is the beginning
// of the visit's own order of writes: never a later step without the
// earlier ones.
TEST(KilledVisit, EveryFileWholeEachBookingInItsOrder) {
  TransferBbs bbs;
  bbs.add_file("FILES\\A", "FOO.ZIP", 2000, {"FOO", "ANN UPLOADER", 1});
  bbs.proto.blind = 0;
  bbs.proto.p[1][1] = "";
  bbs.protocol_action(": > \"$d/DONE\"\n");
  auto exitinfo = [](const TransferBbs& b, std::size_t at) {
    return get_u16(b.read("EXITINFO.BBS").value_or(""), at);
  };
  const std::vector<Visit> visits = {
      {"download",
       {},
       "ZFOO.ZIP\rYS",
       {
           {"counter",
            [](const TransferBbs& b) {
              return b.listing("FILES\\A").find("[001]") != std::string::npos;
            }},
           {"download log",
            [](const TransferBbs& b) { return b.log_lines("DOWN.LOG").size() == 1; }},
           {"system log",
            [](const TransferBbs& b) {
              return count_of(b.log_lines(), "FOO.ZIP DOWNLOADED") == 1;
            }},
           {"uploader paid",
            [](const TransferBbs& b) { return b.user("ANN UPLOADER").user.credit == 12; }},
           {"drop file", [&](const TransferBbs& b) { return exitinfo(b, 379) == 1; }},
           {"caller charged",
            [](const TransferBbs& b) { return b.user("JOHN SMITH").user.credit == 19; }},
           {"exit line",
            [](const TransferBbs& b) { return count_of(b.log_lines(), "VESKALIN Exited") == 1; }},
       }},
      {"upload",
       {"-u"},
       "ZNEW.ZIP\rA brand new file\rS",
       {
           {"record", [](const TransferBbs& b) { return b.records("UPLOAD").size() == 1; }},
           {"listing line", [](const TransferBbs& b) { return !b.listing("UPLOAD").empty(); }},
           {"caller paid",
            [](const TransferBbs& b) { return b.user("JOHN SMITH").user.credit == 24; }},
           {"drop file", [&](const TransferBbs& b) { return exitinfo(b, 377) == 1; }},
           {"upload log", [](const TransferBbs& b) { return b.log_lines("UP.LOG").size() == 1; }},
           {"system log",
            [](const TransferBbs& b) { return count_of(b.log_lines(), "NEW.ZIP UPLOADED") == 1; }},
           {"exit line",
            [](const TransferBbs& b) { return count_of(b.log_lines(), "VESKALIN Exited") == 1; }},
       }},
  };

  std::mt19937 random(20260101);
  constexpr int kills_per_kind = 150;
  for (const Visit& v : visits) {
    SCOPED_TRACE(v.kind);
    // Runs the visit afresh; once the protocol has ended, kills it just
    // after its `write`-th write from then on (0: at the protocol's end;
    // never when below 0), `delay` later; returns how many writes it made
    // from then on.
    auto run = [&](int write, std::chrono::microseconds delay) {
      for (const char* gone : {"DONE", "DOWN.LOG", "UP.LOG", "SYSTEM.LOG", "DSZLOG",
                               "UPLOAD/FILES.BBS", "UPLOAD/FILES.DIL", "VESKALIN.000"}) {
        std::filesystem::remove(bbs.path(gone));
      }
      bbs.write_setup();
      bbs.write("UPLOAD/NEW.ZIP", std::string(1500, 'n'));
      bbs.protocol_log({v.args.empty() ? log_line("z", 2000, bbs.path("FILES/A/FOO.ZIP"))
                                       : log_line("Z", 1500, bbs.path("UPLOAD/NEW.ZIP"))});
      WritesAfterProtocol writes({bbs.dir(), bbs.path("FILES/A"), bbs.path("UPLOAD")}, "DONE");
      DoorProcess door(bbs, bbs.options(v.args));
      const int ended = e2e::exit_fd(door.pid());
      door.send(v.keys);
      if (writes.await(write, ended, 20000)) {
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
        kill(door.pid(), SIGKILL);
      }
      close(ended);
      door.wait();
      return writes.writes();
    };

    // The writes the bookings make: the fewest of three whole visits.
    int writes = INT_MAX;
    for (int i = 0; i < 3; ++i) writes = std::min(writes, run(-1, {}));
    ASSERT_EQ(count_of(bbs.log_lines(), "VESKALIN Exited"), 1) << "an unkilled visit books it all";
    ASSERT_GT(writes, 0);

    std::map<std::size_t, int> outcomes;  // steps done -> kills
    // Kills inside the bookings, not only before or after them, are what
    // the test is for: on a loaded machine the kills of a round may all
    // land after the last booking (the door goes on while the kill is
    // made), and more are made, up to four rounds.
    int inside = 0;
    for (int k = 0; k < kills_per_kind || (inside == 0 && k < 4 * kills_per_kind); ++k) {
      const int write = std::uniform_int_distribution<int>(0, writes)(random);
      const auto delay =
          std::chrono::microseconds(std::uniform_int_distribution<int>(0, 200)(random));
      run(write, delay);
      // Whole files.
      EXPECT_EQ(bbs.users_now().size(), 3u);
      EXPECT_EQ(bbs.read("USERS.DIL").value_or("").size(), 3 * user_rec_size);
      EXPECT_EQ(bbs.read("UPLOAD/FILES.DIL").value_or("").size() % file_rec_size, 0u);
      for (const char* log : {"SYSTEM.LOG", "DOWN.LOG", "UP.LOG"}) expect_whole_log(bbs, log);
      std::string up_listing = bbs.listing("UPLOAD");
      EXPECT_TRUE(up_listing.empty() || up_listing == "NEW.ZIP A brand new file\r\n") << up_listing;
      EXPECT_EQ(bbs.listing("FILES\\A").size(), std::string("FOO.ZIP [000] A file\r\n").size());
      // The steps done are the first ones.
      std::size_t done = 0;
      while (done < v.steps.size() && v.steps[done].second(bbs)) ++done;
      for (std::size_t later = done; later < v.steps.size(); ++later) {
        EXPECT_FALSE(v.steps[later].second(bbs))
            << v.steps[later].first << " without " << v.steps[done].first << ", kill after write "
            << write << " of " << writes << " and " << delay.count() << " us";
      }
      ++outcomes[done];
      if (done > 0 && done < v.steps.size()) ++inside;
    }
    std::string spread;
    for (const auto& [done, kills] : outcomes) {
      spread += " " + std::to_string(kills) + " with " + std::to_string(done) + " steps;";
    }
    std::printf("%s visits killed:%s\n", v.kind, spread.c_str());
    EXPECT_GT(inside, 0) << spread;
  }
}

}  // namespace
}  // namespace vk::testing
