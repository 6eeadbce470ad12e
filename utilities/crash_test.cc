// CNTPREP, VESKSET -a and VESKUSER killed part-way (testing/killed_run.h):
// every FILES.BBS, FILES.DIL and USERS.DIL must be the old one or the new
// one, whole, and no record may be lost.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/killed_run.h"
#include "utilities/cntprep.h"
#include "utilities/veskset.h"
#include "utilities/veskuser.h"

namespace vk::killed {
namespace {

void cntprep(FileSystem& fs, MemConsole& con, Clock& clock) { Cntprep(fs, con, clock).main(); }
void veskset(FileSystem& fs, MemConsole& con, Clock& clock) { Veskset(fs, con, clock).main({}); }
void veskset_all(FileSystem& fs, MemConsole& con, Clock& clock) {
  Veskset(fs, con, clock).main({"-a"});
}
void veskuser(FileSystem& fs, MemConsole& con, Clock& clock) { Veskuser(fs, con, clock).main(); }

TEST_F(KilledRun, CntprepLeavesEveryListingOldOrNew) {
  kill_at_many_points(cntprep, [&](const auto& before, const auto& after, const auto& now) {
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

TEST_F(KilledRun, VesksetRebuildLeavesEveryDatabaseOldOrNew) {
  kill_at_many_points(veskset_all, [&](const auto& before, const auto& after, const auto& now) {
    for (int d = 0; d < dirs; ++d) {
      const std::string path = area(d) + "/FILES.DIL";
      ASSERT_TRUE(now.contains(path)) << path;
      EXPECT_TRUE(now.at(path) == before.at(path) || now.at(path) == after.at(path)) << path;
    }
  });
}

// Each program killed the moment a temporary file of its appears (watched
// with inotify), so that the kill lands while it has one: afterwards every
// file is old or new, whole, and the program's next run leaves no
// temporary file.

TEST_F(KilledRun, KilledWithATemporaryFileAndRunAgainLeavesNone) {
  killed_with_a_temporary_file({{"CNTPREP", cntprep, in_every_area("FILES.BBS"), false},
                                {"VESKSET -a", veskset_all, in_every_area("FILES.DIL"), true},
                                {"VESKUSER", veskuser, {"USERS.DIL"}, true}});
}

TEST_F(KilledRun, EachProgramRemovesWhatKilledRunsLeft) {
  auto in_area = [](const std::string& path) { return path.starts_with("AREA"); };
  auto has = [](const std::string& path, const char* text) {
    return path.find(text) != std::string::npos;
  };
  removes_what_killed_runs_left({
      // Every listing and its back-up.
      {"CNTPREP", cntprep,
       [&](const std::string& p) {
         return in_area(p) && (has(p, "/.FILES.BBS.tmp") || has(p, "/.FILES.BAK.tmp")) &&
                !has(p, "tmp9");
       }},
      // Every database of DF.CTL, rebuilt or (without -a) added to.
      {"VESKSET -a", veskset_all,
       [&](const std::string& p) { return in_area(p) && has(p, "/.FILES.DIL.tmp"); }},
      {"VESKSET", veskset,
       [&](const std::string& p) { return in_area(p) && has(p, "/.FILES.DIL.tmp"); }},
      {"VESKUSER", veskuser, [&](const std::string& p) { return p.starts_with(".USERS."); }},
  });
}

}  // namespace
}  // namespace vk::killed
