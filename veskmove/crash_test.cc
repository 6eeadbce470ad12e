// Runs killed part-way: CNTPREP and VESKMOVE are stopped with SIGKILL at many
// points of a run over a file base; afterwards every FILES.BBS and FILES.DIL
// must be the old one or the new one, whole, and no record may be lost.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "formats/file_rec.h"
#include "formats/move_rec.h"
#include "platform/drives.h"
#include "platform/host_files.h"
#include "platform/mem_console.h"
#include "utilities/cntprep.h"
#include "utilities/e2e_support.h"
#include "veskmove/veskmove.h"

namespace vk {
namespace {

namespace fsys = std::filesystem;
using e2e::read_file;
using e2e::write_file;

constexpr int dirs = 24, files_per_dir = 250;

std::string area(int d) { return "AREA" + std::to_string(100 + d); }

// The file base: DF.CTL and AREAS.CTL name the areas; every area's FILES.BBS
// lists its files without counters; FILES.DIL holds a record per listed file.
// Of area d's files, every fourth lies in the first area instead, every
// fifth nowhere: VESKMOVE moves those records to the first area (which it
// never rebuilds) and to TRASH, so the rebuilt files get no appends and the
// receiving ones only appends.
void make_base(const fsys::path& root) {
  std::string control;
  for (int d = 0; d < dirs; ++d) {
    control += area(d) + "\r\n";
    std::string listing, database;
    for (int f = 0; f < files_per_dir; ++f) {
      std::string name = "F" + std::to_string(d * 1000 + f);
      listing += name + ".ZIP  description of " + name + "\r\n";
      if (f % 7 == 0) listing += "   continued\r\n";
      database += encode(file_rec{name, "", 1});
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
}

// Every FILES.BBS, FILES.BAK and FILES.DIL of the base, by relative path.
std::map<std::string, std::string> snapshot(const fsys::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fsys::recursive_directory_iterator(root)) {
    std::string name = e.path().filename().string();
    if (name == "FILES.BBS" || name == "FILES.BAK" || name == "FILES.DIL")
      out[fsys::relative(e.path(), root).string()] = read_file(e.path());
  }
  return out;
}

enum class Program { cntprep, veskmove };

// Runs the program in a child process in `root`; kills it after `delay`
// unless it has ended. Returns how long an unkilled run took.
std::chrono::microseconds run_child(Program program, const fsys::path& root,
                                    std::chrono::microseconds delay) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    HostFileSystem fs{DriveMap{}};
    fs.change_directory(root.string());
    MemConsole con;
    FakeClock clock;
    if (program == Program::cntprep)
      Cntprep(fs, con, clock).main();
    else
      Veskmove(fs, con, clock).main({"-r"});
    ::_exit(0);
  }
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
  e2e::TempDir tmp;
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
  // points of that run's length and checks each outcome.
  template <typename Check>
  void kill_at_many_points(Program program, Check check) {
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
    int part_way = 0;  // kills that left some files old and some new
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
      part_way += some_old && some_new;
      if (some_old && !some_new && at > 0.5 && stretch < 8) stretch *= 1.25;
      if (some_new && !some_old && at < 0.5 && stretch > 0.05) stretch *= 0.8;
    }
    // The kills must land inside the work, not only before or after it.
    EXPECT_EQ(part_way, wanted);
  }
};

TEST_F(KilledRun, CntprepLeavesEveryListingOldOrNew) {
  kill_at_many_points(Program::cntprep, [&](const auto& before, const auto& after,
                                            const auto& now) {
    for (int d = 0; d < dirs; ++d) {
      const std::string bbs = area(d) + "/FILES.BBS", bak = area(d) + "/FILES.BAK";
      ASSERT_TRUE(now.contains(bbs)) << bbs;
      EXPECT_TRUE(now.at(bbs) == before.at(bbs) || now.at(bbs) == after.at(bbs)) << bbs;
      if (now.contains(bak)) {
        EXPECT_EQ(now.at(bak), before.at(bbs)) << bak;
      }
      // A rewritten listing always has its back-up beside it.
      if (now.at(bbs) != before.at(bbs)) {
        EXPECT_TRUE(now.contains(bak)) << bak;
      }
    }
  });
}

TEST_F(KilledRun, VeskmoveLeavesEveryDatabaseOldOrNewAndLosesNoRecord) {
  kill_at_many_points(Program::veskmove, [&](const auto& before, const auto& after,
                                             const auto& now) {
    std::set<std::string> held;
    for (const auto& [path, bytes] : now) {
      if (!path.ends_with("FILES.DIL")) continue;
      ASSERT_EQ(bytes.size() % file_rec_size, 0u) << path;
      for (const file_rec& r : decode_file_recs(bytes)) held.insert(r.fname);
      const std::string old = before.contains(path) ? before.at(path) : "";
      ASSERT_TRUE(after.contains(path)) << path;
      const std::string& fin = after.at(path);
      if (path.starts_with(area(0)) || path.starts_with("TRASH")) {
        // Only appended to: the old records, then some of the new ones in order.
        EXPECT_TRUE(bytes.starts_with(old)) << path;
        EXPECT_TRUE(fin.starts_with(bytes)) << path;
      } else {
        EXPECT_TRUE(bytes == old || bytes == fin) << path;
      }
    }
    for (const auto& [path, bytes] : before) {
      if (!path.ends_with("FILES.DIL")) continue;
      for (const file_rec& r : decode_file_recs(bytes))
        EXPECT_TRUE(held.contains(r.fname)) << r.fname << " from " << path << " lost";
    }
  });
}

}  // namespace
}  // namespace vk
