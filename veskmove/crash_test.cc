// VESKMOVE killed part-way (testing/killed_run.h): every FILES.DIL must be
// the old one or the new one, whole, and no record may be lost.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/killed_run.h"
#include "veskmove/veskmove.h"

namespace vk::killed {
namespace {

void veskmove(FileSystem& fs, MemConsole& con, Clock& clock) {
  Veskmove(fs, con, clock).main({"-r"});
}

TEST_F(KilledRun, VeskmoveLeavesEveryDatabaseOldOrNewAndLosesNoRecord) {
  kill_at_many_points(veskmove, [&](const auto& before, const auto& after, const auto& now) {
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

TEST_F(KilledRun, VeskmoveKilledWithATemporaryFileAndRunAgainLeavesNone) {
  // The first area and TRASH only receive the moved records, a batch at a
  // time, and are left out of the list.
  std::vector<std::string> databases = in_every_area("FILES.DIL");
  killed_with_a_temporary_file(
      {{"VESKMOVE", veskmove, {databases.begin() + 1, databases.end()}, true}});
}

// The databases it rebuilds or adds moved records to.
TEST_F(KilledRun, VeskmoveRemovesWhatKilledRunsLeft) {
  removes_what_killed_runs_left({{"VESKMOVE", veskmove, [](const std::string& p) {
                                    return p.find("/.FILES.DIL.tmp") != std::string::npos;
                                  }}});
}

}  // namespace
}  // namespace vk::killed
