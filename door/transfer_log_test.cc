// The visit's DSZ log and the runs' own logs. TransferLog alone on the
// in-memory files: a run's log named, claimed and handed over, the lines a
// visit reads. Then whole visits: the run logs a door left when it ended
// before it had added their lines to the configured DSZ log (killed during
// or right after its transfer) are added by the next visit's start-up, once
// nobody holds the run's claim, and every other file beside the log is left
// alone.
#include "door/transfer_log.h"

#include <gtest/gtest.h>

#include "platform/mem_files.h"
#include "testing/in_process.h"

namespace vk::testing {
namespace {

const std::string earlier = "z 10 2400 bps 240 cps 0 errors 0 1024 C:\\FILES\\OLD.ZIP -1\r\n";
const std::string line_a = "z 20 2400 bps 240 cps 0 errors 0 1024 C:\\FILES\\A.ZIP -1\r\n";
const std::string line_b = "Z 30 2400 bps 240 cps 0 errors 0 1024 C:\\UPLOAD\\B.ZIP -1\r\n";

// The DSZLOG setting the programs started now would get.
std::string dszlog(const NoProcesses& p) {
  for (const auto& [name, value] : p.environment())
    if (name == "DSZLOG") return value;
  return "";
}

struct Logs {
  Logs() { fs.put("DSZLOG", earlier); }
  MemFileSystem fs;
  NoProcesses processes;
  TransferLog log{fs, processes};
};

TEST(TransferLog, ARunWritesALogOfItsOwnHandedOverWhenItEnds) {
  Logs t;
  EXPECT_TRUE(t.log.start("DSZLOG").alerts.empty());
  EXPECT_TRUE(t.log.existed());
  EXPECT_EQ(t.log.size_at_start(), earlier.size());
  EXPECT_EQ(dszlog(t.processes), t.fs.host_path("DSZLOG"));

  // Node "1/2" names its run log with letters, digits and '_' only; run 1
  // of that node is under way on another line, so this run is the second.
  std::unique_ptr<Claim> other = t.fs.claim_new("DSZLOG.1_2-1.RUN");
  ASSERT_NE(other, nullptr);
  t.log.open_run("1/2");
  EXPECT_EQ(dszlog(t.processes), t.fs.host_path("DSZLOG.1_2-2"));
  EXPECT_TRUE(t.fs.exists("DSZLOG.1_2-2.RUN"));
  EXPECT_EQ(t.fs.claim_abandoned("DSZLOG.1_2-2.RUN"), nullptr) << "the claim is held";

  // The program writes its lines, the last one cut short; another node
  // appends to the configured log meanwhile.
  t.fs.put("DSZLOG.1_2-2", line_a + line_b + "z 99 24");
  t.fs.append_file("DSZLOG", "z 1 another node's\r\n");
  TransferLog::Told told = t.log.close_run();
  EXPECT_TRUE(told.alerts.empty());
  EXPECT_EQ(t.fs.get("DSZLOG"), earlier + "z 1 another node's\r\n" + line_a + line_b);
  EXPECT_FALSE(t.fs.exists("DSZLOG.1_2-2"));
  EXPECT_FALSE(t.fs.exists("DSZLOG.1_2-2.RUN"));
  EXPECT_TRUE(t.fs.exists("DSZLOG.1_2-1.RUN")) << "the other run's claim stays";
  EXPECT_EQ(dszlog(t.processes), t.fs.host_path("DSZLOG"));
  EXPECT_EQ(t.log.lines_of_visit(), line_a + line_b) << "the run's own lines, not the other's";

  // The next run of the visit takes the first free name again, and
  // without a run log of its own the configured log's lines are read.
  t.log.open_run("1/2");
  EXPECT_EQ(dszlog(t.processes), t.fs.host_path("DSZLOG.1_2-2"));
  EXPECT_TRUE(t.log.close_run().alerts.empty());
  EXPECT_FALSE(t.fs.exists("DSZLOG.1_2-2.RUN"));
  EXPECT_EQ(t.log.lines_of_visit(), "z 1 another node's\r\n" + line_a + line_b);
}

TEST(TransferLog, RunLinesThatCannotBeAddedStayForALaterVisit) {
  Logs t;
  t.log.start("DSZLOG");
  t.log.open_run("7");
  t.fs.put("DSZLOG.7-1", line_a);
  t.fs.set_write_room(0);  // a full disk
  TransferLog::Told told = t.log.close_run();
  ASSERT_EQ(told.alerts.size(), 1u);
  EXPECT_EQ(told.alerts[0],
            "The lines of DSZLOG.7-1 cannot be added to DSZLOG; they stay in DSZLOG.7-1 for a "
            "later visit");
  EXPECT_EQ(t.fs.get("DSZLOG"), earlier);
  EXPECT_EQ(t.fs.get("DSZLOG.7-1"), line_a);
  EXPECT_TRUE(t.fs.exists("DSZLOG.7-1.RUN"));
  EXPECT_EQ(dszlog(t.processes), t.fs.host_path("DSZLOG"));
}

TEST(TransferLog, NoConfiguredLogNoRunLog) {
  MemFileSystem fs;
  NoProcesses processes;
  TransferLog log(fs, processes);
  log.start("C:\\LOGS\\DSZ.LOG");
  EXPECT_FALSE(log.existed());
  EXPECT_EQ(log.size_at_start(), 0u);
  EXPECT_EQ(dszlog(processes), fs.host_path("C:\\LOGS\\DSZ.LOG"));
  log.open_run("1");
  EXPECT_EQ(fs.paths(), std::vector<std::string>{}) << "no claim made";
  EXPECT_EQ(dszlog(processes), fs.host_path("C:\\LOGS\\DSZ.LOG"));
  EXPECT_TRUE(log.close_run().alerts.empty());
  // A program that made the log wrote all there is of this visit.
  fs.put("C:\\LOGS\\DSZ.LOG", line_a);
  EXPECT_EQ(log.lines_of_visit(), line_a);
}

TEST(TransferLog, TheVisitsLinesOfTheConfiguredLog) {
  struct Case {
    const char* what;
    std::string before, after, read;
  };
  const std::string old = std::string(300, 'o') + "\r\n";  // longer than the tail kept
  const Case cases[] = {
      {"grown", old, old + line_a, line_a},
      {"untouched", old, old, ""},
      {"truncated and written afresh", old, line_a, line_a},
      {"rewritten to the same length and more", old,
       std::string(old.size() - 2, 'x') + "\r\n" + line_b,
       std::string(old.size() - 2, 'x') + "\r\n" + line_b},
      {"removed", old, "", ""},
      {"empty at start-up, grown", "", line_b, line_b},
  };
  for (const Case& c : cases) {
    MemFileSystem fs;
    NoProcesses processes;
    fs.put("DSZLOG", c.before);
    TransferLog log(fs, processes);
    log.start("DSZLOG");
    if (c.after.empty() && !c.before.empty())
      fs.remove("DSZLOG");
    else
      fs.put("DSZLOG", c.after);
    EXPECT_EQ(log.lines_of_visit(), c.read) << c.what;
  }
}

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
