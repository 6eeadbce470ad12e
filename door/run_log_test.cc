// The run logs a door left when it ended before it had added their lines to
// the configured DSZ log (killed during or right after its transfer): the
// next visit's start-up adds them, once nobody holds the run's claim, and
// leaves alone every other file beside the log.
#include <gtest/gtest.h>

#include "testing/in_process.h"

namespace vk::testing {
namespace {

const std::string earlier = "z 10 2400 bps 240 cps 0 errors 0 1024 C:\\FILES\\OLD.ZIP -1\r\n";
const std::string line_a = "z 20 2400 bps 240 cps 0 errors 0 1024 C:\\FILES\\A.ZIP -1\r\n";
const std::string line_b = "Z 30 2400 bps 240 cps 0 errors 0 1024 C:\\UPLOAD\\B.ZIP -1\r\n";

struct LeftLogs : InProcessDoor {
  LeftLogs() {
    put_bbs(caller_config(), {protocol('Z', "ZMODEM", "Batch", 1)}, at_1405());
    fs.put("DSZLOG", earlier);
  }
  // A visit that ends at the menu: only its start-up looks at the logs.
  void visit() {
    caller.push_input("!");
    EXPECT_EQ(run(), 0);
  }
};

TEST(LeftRunLogs, AddedAtStartUpOnceTheirRunIsOver) {
  LeftLogs t;
  // Over: a run's two lines and one cut short, an empty run log, a claim
  // whose log never came, a name spelled in another case.
  t.fs.put("DSZLOG.001-1", line_a + "z 99 2400 bps");
  t.fs.put("DSZLOG.001-1.RUN", "");
  t.fs.put("DSZLOG.002-3", "");
  t.fs.put("DSZLOG.002-3.RUN", "");
  t.fs.put("DSZLOG.004-1.RUN", "");
  t.fs.put("dszlog.5-2", line_b);
  t.fs.put("dszlog.5-2.run", "");
  // Left alone: a run still under way, a log without its claim, files that
  // are no run's.
  std::unique_ptr<Claim> under_way = t.fs.claim_new("DSZLOG.003-1.RUN");
  ASSERT_NE(under_way, nullptr);
  t.fs.put("DSZLOG.003-1", "z 40 running\r\n");
  t.fs.put("DSZLOG.006-1", "z 50 no claim\r\n");
  t.fs.put("DSZLOG.BAK", "z 60 the sysop's\r\n");
  t.fs.put("DSZLOG.BAK.RUN", "");
  t.fs.put("OTHER.001-1", "z 70 another log's\r\n");
  t.fs.put("OTHER.001-1.RUN", "");

  t.visit();

  std::string log = t.fs.get("DSZLOG").value_or("");
  EXPECT_TRUE(log == earlier + line_a + line_b || log == earlier + line_b + line_a) << log;
  for (const char* gone : {"DSZLOG.001-1", "DSZLOG.001-1.RUN", "DSZLOG.002-3", "DSZLOG.002-3.RUN",
                           "DSZLOG.004-1.RUN", "DSZLOG.5-2", "DSZLOG.5-2.RUN"})
    EXPECT_FALSE(t.fs.exists(gone)) << gone;
  for (const char* kept : {"DSZLOG.003-1", "DSZLOG.003-1.RUN", "DSZLOG.006-1", "DSZLOG.BAK",
                           "DSZLOG.BAK.RUN", "OTHER.001-1", "OTHER.001-1.RUN"})
    EXPECT_TRUE(t.fs.exists(kept)) << kept;
  EXPECT_NE(t.log().find("DSZ log lines of an ended run added to DSZLOG from DSZLOG.001-1\r\n"),
            std::string::npos)
      << t.log();
  EXPECT_EQ(t.log().find("from DSZLOG.002-3"), std::string::npos) << "an empty log adds nothing";

  // Its run over, the last one goes with the next visit.
  under_way.reset();
  t.visit();
  EXPECT_FALSE(t.fs.exists("DSZLOG.003-1"));
  std::string after = t.fs.get("DSZLOG").value_or("");
  EXPECT_EQ(after, log + "z 40 running\r\n");
}

TEST(LeftRunLogs, LinesThatCannotBeAddedStayInTheRunLog) {
  LeftLogs t;
  t.fs.put("DSZLOG.001-1", line_a);
  t.fs.put("DSZLOG.001-1.RUN", "");
  t.fs.set_write_room(0);  // a full disk
  t.visit();
  EXPECT_EQ(t.fs.get("DSZLOG"), earlier);
  EXPECT_EQ(t.fs.get("DSZLOG.001-1"), line_a);
  EXPECT_TRUE(t.fs.exists("DSZLOG.001-1.RUN"));
  EXPECT_NE(t.screen.transcript().find("The lines of DSZLOG.001-1 cannot be added to DSZLOG"),
            std::string::npos)
      << t.screen.transcript();
}

TEST(LeftRunLogs, NoConfiguredLogNoGathering) {
  LeftLogs t;
  t.fs.remove("DSZLOG");
  t.fs.put("DSZLOG.001-1", line_a);
  t.fs.put("DSZLOG.001-1.RUN", "");
  t.visit();
  EXPECT_FALSE(t.fs.exists("DSZLOG")) << "a missing log stays missing";
  EXPECT_EQ(t.fs.get("DSZLOG.001-1"), line_a);
}

}  // namespace
}  // namespace vk::testing
