// Purges killed part-way: the purge is stopped with SIGKILL at many points
// of a run over a file base with many duplicates; afterwards every FILES.DIL
// must be the old one or the purged one, whole, and none may be purged
// without its DIL.BAK beside it, so that every record is still somewhere.
// DIL.BAK holds the old records, each as it was or marked deleted.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "formats/config_rec.h"
#include "platform/drives.h"
#include "platform/host_files.h"
#include "testing/killed_run.h"
#include "testing/run.h"
#include "veskedit/veskedit_fixture.h"

namespace vk {
namespace {

namespace fsys = std::filesystem;

constexpr int dirs = 24, records_per_dir = 3000;

std::string area(int d) { return "AREA" + std::to_string(100 + d); }

// DF.CTL names the areas; each FILES.DIL holds names from a pool of a third
// of its records, some with uploaders, some deleted.
void make_base(const fsys::path& root) {
  std::string control;
  std::mt19937 rng(7);
  for (int d = 0; d < dirs; ++d) {
    control += area(d) + "\r\n";
    std::string dil;
    for (int r = 0; r < records_per_dir; ++r) {
      std::string rec = file_bytes("F" + std::to_string(rng() % (records_per_dir / 3)),
                                   rng() % 4 ? "" : "UPLOADER", r % 100);
      if (rng() % 20 == 0) rec[0] = '\0';
      dil += rec;
    }
    write_file(root / area(d) / "FILES.DIL", dil);
  }
  write_file(root / "DF.CTL", control);
  write_file(root / "VESKALIN.CFG", encode(config_rec{}));
}

// Every FILES.DIL and DIL.BAK, by relative path.
std::map<std::string, std::string> snapshot(const fsys::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fsys::recursive_directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    if (name == "FILES.DIL" || name == "DIL.BAK")
      out[fsys::relative(e.path(), root).string()] = read_file(e.path());
  }
  return out;
}

// The purge alone, from the menu, in a child process; killed after `delay`
// unless it has ended. Returns how long an unkilled run took.
std::chrono::microseconds run_child(const fsys::path& root, std::chrono::microseconds delay) {
  auto purge = [](FileSystem& fs, MemConsole& con, Clock& clock) {
    con.push_keys("3Q");
    Veskedit(con, fs, clock).run();
  };
  return killed::run_child(purge, root, delay);
}

TEST(KilledPurge, LeavesEveryDatabaseOldOrPurgedWithItsRecordsKept) {
  TempDir tmp;
  const fsys::path pristine = tmp.path() / "pristine", work = tmp.path() / "work";
  make_base(pristine);
  const auto before = snapshot(pristine);
  auto fresh_copy = [&] {
    fsys::remove_all(work);
    fsys::copy(pristine, work, fsys::copy_options::recursive);
  };
  // The length of a whole run is the shortest of three.
  std::chrono::microseconds length = std::chrono::microseconds::max();
  for (int i = 0; i < 3; ++i) {
    fresh_copy();
    length = std::min(length, run_child(work, {}));
  }
  const auto after = snapshot(work);
  for (int d = 0; d < dirs; ++d) {
    const std::string dil = area(d) + "/FILES.DIL";
    const Purged purged = purge_records(before.at(dil));
    ASSERT_EQ(after.at(dil), purged.kept) << dil;
    ASSERT_EQ(after.at(area(d) + "/DIL.BAK"), purged.backup) << dil;
    ASSERT_NE(purged.kept, before.at(dil));
  }

  // Kills spread over that length, stretched or shrunk while they land
  // before the work began or after it ended, until enough land inside it.
  constexpr int wanted = 20, most = 120;
  int part_way = 0;
  double stretch = 1.0;
  for (int k = 0; k < most && part_way < wanted; ++k) {
    fresh_copy();
    const double at = (k * 0.618034) - static_cast<long>(k * 0.618034);
    const auto delay =
        std::chrono::microseconds(1 + static_cast<long>(length.count() * at * stretch));
    run_child(work, delay);
    SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " us of " +
                 std::to_string(length.count()));
    const auto now = snapshot(work);
    int old_ones = 0, new_ones = 0;
    for (int d = 0; d < dirs; ++d) {
      const std::string dil = area(d) + "/FILES.DIL", bak = area(d) + "/DIL.BAK";
      ASSERT_TRUE(now.contains(dil)) << dil;
      const std::string& bytes = now.at(dil);
      ASSERT_TRUE(bytes == before.at(dil) || bytes == after.at(dil)) << dil;
      if (now.contains(bak)) {
        // The old records, each as it was or as the purge marks it: the
        // marking goes through DIL.BAK in place once FILES.DIL is purged.
        const std::string &b = now.at(bak), &old = before.at(dil), &marked = after.at(bak);
        ASSERT_EQ(b.size(), old.size()) << bak;
        for (std::size_t r = 0; r < b.size(); r += file_rec_size) {
          const std::string_view rec = std::string_view(b).substr(r, file_rec_size);
          ASSERT_TRUE(rec == std::string_view(old).substr(r, file_rec_size) ||
                      rec == std::string_view(marked).substr(r, file_rec_size))
              << bak << " record " << r / file_rec_size;
        }
        if (b != old) {
          ASSERT_EQ(bytes, after.at(dil)) << bak << " marked before the purge";
        }
      }
      if (bytes == after.at(dil)) {
        ASSERT_TRUE(now.contains(bak)) << dil << " purged without its DIL.BAK";
        ++new_ones;
      } else {
        ++old_ones;
      }
    }
    part_way += old_ones > 0 && new_ones > 0;
    if (old_ones && !new_ones && at > 0.5 && stretch < 8) stretch *= 1.25;
    if (new_ones && !old_ones && at < 0.5 && stretch > 0.05) stretch *= 0.8;
  }
  EXPECT_EQ(part_way, wanted);
}

}  // namespace
}  // namespace vk
