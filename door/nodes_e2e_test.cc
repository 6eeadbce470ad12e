// Many nodes of one board at once, with one configuration and so one DSZ
// log: each door books exactly the transfers of its own protocol run, and
// the sysop's DSZ log still holds every line, whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "testing/dsz_log.h"
#include "testing/file_events.h"
#include "testing/transfer_bbs.h"

namespace vk::testing {
namespace {

constexpr int nodes = 16;

std::string two_digits(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}
std::string caller_name(int n) { return "CALLER " + two_digits(n); }
std::string file_name(int n) { return "FILE" + two_digits(n) + ".ZIP"; }
long file_size(int n) { return 1000 + n; }

// Reads every door's output as it comes, each in a thread of its own, so
// that none waits for the test to read another's, until each has said
// goodbye.
void until_all_done(std::vector<std::unique_ptr<DoorProcess>>& doors) {
  std::vector<std::thread> readers;
  for (auto& d : doors) {
    readers.emplace_back([&door = *d] {
      door.wait_until(
          [](const std::string& got) {
            return got.find("Returning you to the BBS") != std::string::npos;
          },
          60000);
    });
  }
  for (std::thread& r : readers) r.join();
}

// The program the stand-in protocols wait for each other with.
const std::string await_files = std::string(VK_BIN_DIR) + "/vk_await_files";

// The board: sixteen callers, each with a file of his own to download, all
// uploaded by Ann; each node has its drop file in its own directory. The
// protocol writes its one line to the log DSZLOG names, once all sixteen
// runs have begun, and ends once all sixteen have written theirs: every
// line is in the shared log before any door reads it.
struct Board {
  TransferBbs bbs;
  Board() {
    bbs.config.down_log = "DOWN.LOG";
    bbs.users = {{user_rec{"", 0, 0}, {}}};
    for (int n = 1; n <= nodes; ++n) bbs.users.push_back({user_rec{caller_name(n), 100, 0}, {}});
    bbs.users.push_back({user_rec{"ANN UPLOADER", 10, 1}, {}});
    for (int n = 1; n <= nodes; ++n) {
      bbs.add_file("FILES\\A", file_name(n), file_size(n),
                   {"FILE" + two_digits(n), "ANN UPLOADER", 1});
    }
    bbs.proto.p[0][0] = "nodedsz";
    bbs.write("nodedsz",
              "#!/bin/sh\n"
              "d=$(dirname \"$0\")\n"
              "all() { '" +
                  await_files + "' \"$d\" \"$1.\" " + std::to_string(nodes) +
                  " 30; }\n"
                  "touch \"$d/STARTED.$$\"; all STARTED\n"
                  "printf 'z %s 2400 bps 240 cps 0 errors 0 1024 %s -1\\r\\n' "
                  "$(wc -c < \"$1\") \"$1\" >> \"$DSZLOG\"\n"
                  "touch \"$d/WROTE.$$\"; all WROTE\n");
    bbs.chmod_x("nodedsz");
    bbs.write_setup();
    for (int n = 1; n <= nodes; ++n) {
      ExitInfo info = bbs.exitinfo;
      info.name = caller_name(n);
      bbs.write("NODE" + two_digits(n) + "\\EXITINFO.BBS", exitinfo_bytes(info));
    }
  }
  DoorOptions node(int n) const {
    return bbs.options({"-n" + std::to_string(n),
                        "--dropfile=" + bbs.path("NODE" + two_digits(n) + "/EXITINFO.BBS")});
  }
};

TEST(Nodes, EachOfSixteenAtOnceBooksItsOwnTransfer) {
  Board board;
  TransferBbs& bbs = board.bbs;
  std::vector<std::unique_ptr<DoorProcess>> doors;
  for (int n = 1; n <= nodes; ++n) {
    doors.push_back(std::make_unique<DoorProcess>(bbs, board.node(n)));
    doors.back()->send("Z" + file_name(n) + "\rYS");
  }
  until_all_done(doors);
  for (auto& d : doors) ASSERT_EQ(d->wait(), 0) << d->errors();

  // One booking per visit: each listing's counter, each caller's charge,
  // the uploader's pay and the download log.
  std::string listing;
  for (int n = 1; n <= nodes; ++n) listing += file_name(n) + " [001] A file\r\n";
  EXPECT_EQ(bbs.listing("FILES\\A"), listing);
  for (int n = 1; n <= nodes; ++n) EXPECT_EQ(bbs.user(caller_name(n)).user.credit, 99);
  EXPECT_EQ(bbs.user("ANN UPLOADER").user.credit, 10 + 2 * nodes);
  EXPECT_EQ(bbs.user("ANN UPLOADER").user.down, 1 + 2 * nodes);
  std::vector<std::string> down = bbs.log_lines("DOWN.LOG");
  EXPECT_EQ(down.size(), static_cast<std::size_t>(nodes));
  for (int n = 1; n <= nodes; ++n) {
    std::string booking =
        "  " + caller_name(n) + "  " + file_name(n) + " " + std::to_string(file_size(n)) + " bytes";
    EXPECT_EQ(
        std::count_if(down.begin(), down.end(),
                      [&](const std::string& l) { return l.find(booking) != std::string::npos; }),
        1)
        << booking;
  }
  for (const std::string& line : bbs.log_lines()) {
    EXPECT_EQ(line.find("Unknown"), std::string::npos) << line;
  }

  // The sysop's DSZ log: all sixteen lines, whole; and no run's own log is
  // left beside it.
  std::vector<std::string> lines = dsz_lines(bbs.read("DSZLOG").value_or(""));
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> expected;
  for (int n = 1; n <= nodes; ++n) {
    expected.push_back("z " + std::to_string(file_size(n)) + " " +
                       bbs.path("FILES/A/" + file_name(n)));
  }
  EXPECT_EQ(lines, expected);
  for (const auto& entry : std::filesystem::directory_iterator(bbs.dir())) {
    std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "DSZLOG" || name.rfind("DSZLOG", 0) != 0) << name << " left behind";
  }
}

// A door killed while its protocol runs: the protocol goes on writing the
// run's log. No later visit takes the lines while the protocol lives; the
// first to start after it has ended adds them all to the configured log.
TEST(Nodes, AKilledDoorsLinesReachTheLogOnceItsProtocolHasEnded) {
  TransferBbs bbs;
  bbs.add_file("FILES\\A", "FOO.ZIP", 1500, {"FOO", "ANN UPLOADER", 1});
  bbs.proto.p[0][0] = "slowdsz";
  const std::string first = log_line("z", 1500, bbs.path("FILES/A/FOO.ZIP"));
  const std::string second = log_line("z", 2500, bbs.path("FILES/A/BAR.ZIP"));
  bbs.write("slowdsz",
            "#!/bin/sh\n"
            "d=$(dirname \"$0\")\n"
            "printf '%s' '" +
                first +
                "' >> \"$DSZLOG\"\n"
                "touch \"$d/READY\"\n"
                "'" +
                await_files +
                "' \"$d\" GO 1 30\n"
                "printf '%s' '" +
                second +
                "' >> \"$DSZLOG\"\n"
                "exec 3>\"$d/DONE\"\n");
  bbs.chmod_x("slowdsz");
  bbs.write_setup();
  auto quit_at_the_menu = [&] {
    DoorProcess door(bbs, bbs.options({"-n2"}));
    door.send("!");
    EXPECT_EQ(door.wait(), 0);
  };

  {
    DoorProcess killed(bbs, bbs.options({"-n1"}));
    killed.send("ZFOO.ZIP\rYS");
    ASSERT_TRUE(e2e::await_file(bbs.path("READY")));
    kill(killed.pid(), SIGKILL);
    killed.wait();
  }
  quit_at_the_menu();
  EXPECT_EQ(bbs.read("DSZLOG"), "") << "the run is still under way";
  EXPECT_EQ(bbs.read("DSZLOG.1-1"), first);

  bbs.write("GO", "");
  ASSERT_TRUE(e2e::await_file(bbs.path("DONE")));
  // The protocol ends as DONE is made: wait until the run's claim is free,
  // taking it (and letting it go at once) as soon as the run's end lets go.
  {
    const int fd = open(bbs.path("DSZLOG.1-1.RUN").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << "the run's claim is not there";
    EXPECT_EQ(flock(fd, LOCK_EX), 0);
    close(fd);
  }
  quit_at_the_menu();
  EXPECT_EQ(bbs.read("DSZLOG"), first + second);
  EXPECT_FALSE(bbs.exists("DSZLOG.1-1"));
  EXPECT_FALSE(bbs.exists("DSZLOG.1-1.RUN"));
  std::vector<std::string> log = bbs.log_lines();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) {
                            return l.find(
                                       "DSZ log lines of an ended run added to DSZLOG from "
                                       "DSZLOG.1-1") != std::string::npos;
                          }),
            1);
}

// The configured log cannot take the run's line (it is past the size a
// file may have): the visit still books its run's line, and the line waits
// in the run's log for a visit that can add it.
TEST(Nodes, ALineTheSharedLogCannotTakeWaitsForALaterVisit) {
  TransferBbs bbs;
  bbs.add_file("FILES\\A", "FOO.ZIP", 1500, {"FOO", "ANN UPLOADER", 1});
  const std::string line = log_line("z", 1500, bbs.path("FILES/A/FOO.ZIP"));
  bbs.proto.p[0][0] = "ownlog";
  bbs.write("ownlog", "#!/bin/sh\nprintf '%s' '" + line + "' >> \"$DSZLOG\"\n");
  bbs.chmod_x("ownlog");
  std::string earlier;
  while (earlier.size() < 5000) earlier += log_line("z", 1, "/srv/OLD.ZIP");
  bbs.write("DSZLOG", earlier);
  bbs.write_setup();

  DoorOptions full = bbs.options();
  full.file_size_limit = 4096;  // DSZLOG is past it; the run's log is not
  DoorProcess door(bbs, full);
  door.send("ZFOO.ZIP\rYS");
  EXPECT_EQ(door.wait(), 0);
  EXPECT_EQ(bbs.listing("FILES\\A"), "FOO.ZIP [001] A file\r\n");
  EXPECT_EQ(bbs.user("JOHN SMITH").user.credit, 19);
  EXPECT_EQ(bbs.read("DSZLOG"), earlier);
  EXPECT_EQ(bbs.read("DSZLOG.000-1"), line);
  EXPECT_TRUE(bbs.exists("DSZLOG.000-1.RUN"));
  EXPECT_NE(door.errors().find("The lines of DSZLOG.000-1 cannot be added to DSZLOG; they stay in "
                               "DSZLOG.000-1 for a later visit"),
            std::string::npos)
      << door.errors();

  DoorProcess later(bbs, bbs.options());
  later.send("!");
  EXPECT_EQ(later.wait(), 0);
  EXPECT_EQ(bbs.read("DSZLOG"), earlier + line);
  EXPECT_FALSE(bbs.exists("DSZLOG.000-1"));
  EXPECT_FALSE(bbs.exists("DSZLOG.000-1.RUN"));
  EXPECT_EQ(bbs.listing("FILES\\A"), "FOO.ZIP [001] A file\r\n") << "booked once";
}

}  // namespace
}  // namespace vk::testing
