// The harness of the tests of runs killed part-way: a file base of 24 areas
// (listings, databases, the board's user file), the program run in a child
// process on it and killed with SIGKILL at many points of its run, and
// snapshots of the files to check that each is the old one or the new one,
// whole. A temporary file a killed run left must be gone once the program
// has run again. CNTPREP, VESKSET and VESKUSER are tested with it in
// utilities/crash_test.cc, VESKMOVE in veskmove/crash_test.cc.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "formats/file_rec.h"
#include "formats/move_rec.h"
#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/host_files.h"
#include "platform/mem_console.h"
#include "testing/run.h"
#include "utilities/veskuser.h"

namespace vk::killed {

namespace fsys = std::filesystem;

constexpr int dirs = 24, files_per_dir = 250;

inline std::string area(int d) { return "AREA" + std::to_string(100 + d); }

// The file base: DF.CTL and AREAS.CTL name the areas; every area's FILES.BBS
// lists its files without counters; FILES.DIL holds a record per listed file.
// Of area d's files, every fourth lies in the first area instead, every
// fifth nowhere: VESKMOVE moves those records to the first area (which it
// never rebuilds) and to TRASH, so the rebuilt files get no appends and the
// receiving ones only appends.
inline void make_base(const fsys::path& root) {
  std::string control;
  for (int d = 0; d < dirs; ++d) {
    control += area(d) + "\r\n";
    std::string listing, database;
    for (int f = 0; f < files_per_dir; ++f) {
      std::string name = "F" + std::to_string(d * 1000 + f);
      listing += name + ".ZIP  description of " + name + "\r\n";
      if (f % 7 == 0) listing += "   continued\r\n";
      // Some with the uploader the door records, which VESKSET -a drops.
      database += encode(file_rec{name, f % 3 ? "" : "AN UPLOADER", 1});
      fsys::path where = f % 5 == 4 ? fsys::path() : root / (f % 4 == 3 ? area(0) : area(d));
      if (!where.empty()) write_file(where / (name + ".ZIP"), "");
    }
    write_file(root / area(d) / "FILES.BBS", listing);
    write_file(root / area(d) / "FILES.DIL", database);
  }
  write_file(root / "DF.CTL", control);
  write_file(root / "AREAS.CTL", control);
  write_file(root / "VESKMOVE.CFG", encode(move_rec{"", "TRASH", "AREAS.CTL"}));
  fsys::create_directories(root / "TRASH");
  // The board's user file, and the user file VESKUSER replaces.
  std::string users_bbs;
  for (int u = 0; u < 6000; ++u) {
    std::string rec(users_bbs_record_size, '\0');
    const std::string name = "CALLER " + std::to_string(u);
    rec[0] = static_cast<char>(name.size());
    rec.replace(1, name.size(), name);
    rec[users_bbs_uploads] = static_cast<char>(u % 7);
    users_bbs += rec;
  }
  write_file(root / "USERS.BBS", users_bbs);
  write_file(root / "USERS.DIL", std::string(44 * 100, 'u'));
}

// Every FILES.BBS, FILES.BAK and FILES.DIL of the base, by relative path.
inline std::map<std::string, std::string> snapshot(const fsys::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fsys::recursive_directory_iterator(root)) {
    std::string name = e.path().filename().string();
    if (name == "FILES.BBS" || name == "FILES.BAK" || name == "FILES.DIL" || name == "USERS.DIL" ||
        name == "USERS.BAK")
      out[fsys::relative(e.path(), root).string()] = read_file(e.path());
  }
  return out;
}

// The names of the base that begin with a dot (the host's hidden files):
// temporary files, since the base as made has none, but for the lock files
// that replacements keep.
inline std::vector<std::string> dot_files(const fsys::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fsys::recursive_directory_iterator(root))
    if (const std::string name = e.path().filename().string();
        name.starts_with(".") && name != directory_lock_file)
      out.push_back(fsys::relative(e.path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

// A program's run on the given backends (its main with its options).
using Program = std::function<void(FileSystem& fs, MemConsole& con, Clock& clock)>;

// Runs the program in `root`, in this process, and ends the process.
[[noreturn]] inline void run_program(const Program& program, const fsys::path& root) {
  {
    HostFileSystem fs{DriveMap{}};
    fs.change_directory(root.string());
    MemConsole con;
    FakeClock clock;
    program(fs, con, clock);
  }  // gone, as when a program's main returns: its work on the files is done
  ::_exit(0);
}

// Runs the program in a child process in `root`; kills it after `delay`
// unless it has ended. Returns how long an unkilled run took.
inline std::chrono::microseconds run_child(const Program& program, const fsys::path& root,
                                           std::chrono::microseconds delay) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) run_program(program, root);
  if (delay.count() > 0) {
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

class KilledRun : public ::testing::Test {
 protected:
  TempDir tmp;
  fsys::path pristine = tmp.path() / "pristine", work = tmp.path() / "work";

  std::set<fsys::path> entries;  // of the base as made
  std::map<std::string, std::string> made;

  // Puts the work base back as it was made: the runs change only the
  // listings and databases, and add files (back-ups, temporary files).
  void fresh_copy() {
    if (entries.empty()) {
      fsys::copy(pristine, work, fsys::copy_options::recursive);
      for (const auto& e : fsys::recursive_directory_iterator(work)) entries.insert(e.path());
      made = snapshot(work);
      return;
    }
    std::vector<fsys::path> added;
    for (const auto& e : fsys::recursive_directory_iterator(work))
      if (!entries.contains(e.path())) added.push_back(e.path());
    for (const fsys::path& p : added) fsys::remove_all(p);
    for (const auto& [path, bytes] : made) write_file(work / path, bytes);
  }

  // Runs once to the end for the new state, then kills runs at spread-out
  // points of that run's length and checks each outcome. A kill that left
  // a temporary file is followed by a whole run, which must leave none.
  template <typename Check>
  void kill_at_many_points(const Program& program, Check check) {
    make_base(pristine);
    const auto before = snapshot(pristine);
    // The length of a whole run is the shortest of three: one slowed down by
    // other tests running would spread the kills mostly past the run's end.
    std::chrono::microseconds length = std::chrono::microseconds::max();
    for (int i = 0; i < 3; ++i) {
      fresh_copy();
      length = std::min(length, run_child(program, work, {}));
    }
    const auto after = snapshot(work);
    ASSERT_NE(before, after);
    // The delays are spread over that length; when the machine is slower or
    // faster now (other tests starting or ending) and kills land before the
    // work has begun or after it has ended, they are stretched or shrunk,
    // until enough kills have landed inside the work.
    constexpr int wanted = 24, most = 120;
    int part_way = 0;  // kills that left some files old and some new, or a temporary file
    int left = 0;      // kills that left a temporary file
    double stretch = 1.0;
    for (int k = 0; k < most && part_way < wanted; ++k) {
      fresh_copy();
      const double at = (k * 0.618034) - static_cast<long>(k * 0.618034);  // spread over [0, 1)
      auto delay = std::chrono::microseconds(1 + static_cast<long>(length.count() * at * stretch));
      run_child(program, work, delay);
      SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " us of " +
                   std::to_string(length.count()));
      const auto now = snapshot(work);
      check(before, after, now);
      bool some_old = false, some_new = false;
      for (const auto& [path, bytes] : now) {
        if (!before.contains(path) || !after.contains(path) || before.at(path) == after.at(path))
          continue;
        some_old |= bytes == before.at(path);
        some_new |= bytes == after.at(path);
      }
      const bool leftovers = !dot_files(work).empty();
      part_way += (some_old && some_new) || leftovers;
      if (leftovers) {
        ++left;
        run_child(program, work, {});
        EXPECT_EQ(dot_files(work), std::vector<std::string>{}) << "after a new run";
      }
      if (some_old && !some_new && at > 0.5 && stretch < 8) stretch *= 1.25;
      if (some_new && !some_old && at < 0.5 && stretch > 0.05) stretch *= 0.8;
    }
    // The kills must land inside the work, not only before or after it.
    EXPECT_EQ(part_way, wanted);
    RecordProperty("kills_leaving_temporary_files", left);
  }

  // The program killed the moment a temporary file of its appears (watched
  // with inotify), so that the kill lands while it has one: afterwards every
  // file it replaces is old or new, whole, and its next run leaves no
  // temporary file.
  struct TemporaryFileCase {
    const char* name;
    Program program;
    std::vector<std::string> changed;  // files it replaces, each to be old or new
    // Its replacements wait for the disk, so a kill can land while the
    // temporary file is there; CNTPREP's are over too soon for that.
    bool catchable;
  };
  void killed_with_a_temporary_file(const std::vector<TemporaryFileCase>& cases) {
    make_base(pristine);
    for (const TemporaryFileCase& c : cases) {
      SCOPED_TRACE(c.name);
      fresh_copy();
      const auto before = snapshot(work);
      run_child(c.program, work, {});
      const auto after = snapshot(work);
      // Eight rounds, and for a program whose temporary file can be caught
      // more until one kill has landed while it was there: on a loaded
      // machine the watcher may wake only after the file has been renamed
      // into place, several rounds running.
      constexpr int rounds = 8, most_rounds = 64;
      int left = 0;
      for (int round = 0; round < rounds || (c.catchable && left == 0 && round < most_rounds);
           ++round) {
        fresh_copy();
        const int in = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(in, 0);
        for (const auto& e : fsys::recursive_directory_iterator(work))
          if (e.is_directory()) ::inotify_add_watch(in, e.path().c_str(), IN_CREATE | IN_MOVED_TO);
        ::inotify_add_watch(in, work.c_str(), IN_CREATE | IN_MOVED_TO);
        pid_t pid = ::fork();
        if (pid == 0) run_program(c.program, work);
        // The first dot file made anywhere in the base ends the run (a
        // temporary file; not the lock file made before it).
        bool seen = false;
        alignas(inotify_event) char buf[4096];
        for (int waited = 0; !seen && waited < 10000;) {
          pollfd p{in, POLLIN, 0};
          if (::poll(&p, 1, 10) <= 0) {
            waited += 10;
            continue;
          }
          for (ssize_t n = ::read(in, buf, sizeof buf), at = 0; n > 0 && at < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
            if (ev->len > 0 && ev->name[0] == '.' && ev->name != directory_lock_file) seen = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
          }
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(in);
        ASSERT_TRUE(seen) << "no temporary file appeared";
        const auto now = snapshot(work);
        for (const std::string& path : c.changed) {
          const std::string old = before.contains(path) ? before.at(path) : "";
          const std::string now_bytes = now.contains(path) ? now.at(path) : "";
          EXPECT_TRUE(now_bytes == old || now_bytes == after.at(path)) << path;
        }
        left += !dot_files(work).empty();
        run_child(c.program, work, {});
        EXPECT_EQ(dot_files(work), std::vector<std::string>{}) << "after a new run";
      }
      // Most kills land while the file is there (the rest just after it is
      // renamed into place).
      if (c.catchable) {
        EXPECT_GT(left, 0);
      }
    }
  }

  // Every area's listing, or database.
  static std::vector<std::string> in_every_area(const std::string& name) {
    std::vector<std::string> out;
    for (int d = 0; d < dirs; ++d) out.push_back(area(d) + "/" + name);
    return out;
  }

  // What killed runs leave (a new file half written, a second name for an
  // old one, under a replacement's temporary name) goes with the next run of
  // a program that replaces that file in that directory; other dot files
  // stay.
  struct LeftoverCase {
    const char* name;
    Program program;
    std::function<bool(const std::string&)> removes;
  };
  void removes_what_killed_runs_left(const std::vector<LeftoverCase>& cases) {
    make_base(pristine);
    const std::vector<std::string> planted = {area(1) + "/.FILES.BBS.tmp1",
                                              area(2) + "/.FILES.BAK.tmp2",
                                              area(5) + "/.FILES.BAK.tmp1",
                                              area(0) + "/.FILES.DIL.tmp3",
                                              area(1) + "/.FILES.DIL.tmp1",
                                              area(3) + "/.FILES.DIL.tmp2",
                                              "TRASH/.FILES.DIL.tmp1",
                                              ".USERS.DIL.tmp1",
                                              ".USERS.BAK.tmp1",
                                              ".keep",
                                              area(1) + "/.FILES.DIL.old",
                                              area(4) + "/.FILES.BBS.tmp9"};
    for (const LeftoverCase& c : cases) {
      SCOPED_TRACE(c.name);
      fresh_copy();
      for (const std::string& name : planted) {
        if (name == area(5) + "/.FILES.BAK.tmp1") {
          // A second name for the old listing, as a back-up being made leaves it.
          ASSERT_EQ(::link((work / area(5) / "FILES.BBS").c_str(), (work / name).c_str()), 0);
        } else {
          write_file(work / name, "half written");
        }
      }
      std::vector<std::string> want;
      for (const std::string& name : planted)
        if (!c.removes(name)) want.push_back(name);
      std::sort(want.begin(), want.end());
      run_child(c.program, work, {});
      EXPECT_EQ(dot_files(work), want);
    }
  }
};

}  // namespace vk::killed
