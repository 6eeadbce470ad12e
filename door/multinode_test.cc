// Two nodes at once against one USERS.DIL, one FILES.BBS and one set of
// logs: two doors in two processes book the same file over and over,
// paying the same uploader; no booking may be lost to the other node's.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "door/multinode_fixture.h"
#include "formats/text.h"
#include "platform/host_files.h"
#include "platform/mem_console.h"
#include "testing/booking_loop.h"
#include "testing/replaced_while_held.h"
#include "testing/transfer_bbs.h"

namespace vk::testing {
namespace {

using Node = std::function<int(VisitParts& node, Clock& clock, FileSystem& files)>;

// A node in this process: a visit's parts on the BBS in `dir` (drive C:
// there) run node(parts, clock, files) once ready() has returned; its
// result.
int door_node(const std::string& dir, const std::function<void()>& ready, const Node& node) {
  if (chdir(dir.c_str()) != 0) return 2;
  DriveMap drives;
  drives.host['C' - 'A'] = dir;
  HostFileSystem files(drives);
  MemConsole screen;
  SystemClock clock;
  VisitParts parts(files, screen, clock);
  ready();
  return node(parts, clock, files);
}

// Two nodes at once in two child processes, each with its own visit's parts
// on the BBS in `dir` (drive C: there): once both are made, node(n, parts,
// clock, files) runs in both at the same moment, and its result is the
// child's exit status. Success when both exit with 0.
::testing::AssertionResult on_two_nodes(
    const std::string& dir,
    const std::function<int(int n, VisitParts& parts, Clock& clock, FileSystem& files)>& node) {
  int go[2];
  if (pipe(go) != 0) return ::testing::AssertionFailure() << "pipe: " << std::strerror(errno);
  pid_t pids[2];
  for (int n = 0; n < 2; ++n) {
    pids[n] = fork();
    if (pids[n] == 0) {
      close(go[1]);
      auto both_made = [&] {
        char c;
        while (read(go[0], &c, 1) > 0) {
        }
      };
      _exit(door_node(dir, both_made, [&](VisitParts& parts, Clock& clock, FileSystem& files) {
        return node(n, parts, clock, files);
      }));
    }
  }
  close(go[0]);
  close(go[1]);  // both start now
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  for (int n = 0; n < 2; ++n) {
    int status = 0;
    if (waitpid(pids[n], &status, 0) != pids[n]) {
      result = ::testing::AssertionFailure() << "node " << n << " was not waited for";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      result = ::testing::AssertionFailure()
               << "node " << n << " ended with wait status " << status;
    }
  }
  return result;
}

// The same with the booking alone, in a tight loop in two processes, so
// that the two nodes' reads and writes of one record or line meet often.
TEST(MultiNode, BookingsInATightLoop) {
  constexpr int rounds = 300;  // per node
  TransferBbs shared;
  shared.config.system_log.clear();
  shared.config.down_log = "C:\\DOWN.LOG";
  two_callers_and_an_uploader(shared);
  shared.write_setup();

  ASSERT_TRUE(on_two_nodes(shared.dir(), [&](int n, VisitParts& node, Clock& clock, FileSystem&) {
    if (!take_caller(node, clock, shared.config, callers[n])) return 3;
    book_downloads(node, rounds);
    return 0;
  }));

  char counter[8];
  std::snprintf(counter, sizeof counter, "[%03d]", 2 * rounds);
  EXPECT_EQ(shared.listing("FILES\\A"), "FOO.ZIP " + std::string(counter) + " A file\r\n");
  std::vector<user_entry> users = shared.users_now();
  ASSERT_EQ(users.size(), 4u);
  EXPECT_EQ(users[1].user.credit, 1000 - rounds);
  EXPECT_EQ(users[2].user.credit, 1000 - rounds);
  EXPECT_EQ(users[3].user.credit, 10 + 2 * 2 * rounds);
  EXPECT_EQ(users[3].user.down, 1 + 2 * 2 * rounds);
  EXPECT_EQ(shared.log_lines("DOWN.LOG").size(), static_cast<std::size_t>(2 * rounds));
}

// The same new caller on two nodes at once: both look the name up, find
// nothing and add a record. Under the lock the second finds the first's
// record and takes it, so the caller has one record, found again on every
// later visit. Run many times, as the two lookups meet only now and then.
TEST(MultiNode, OneNewCallerOnTwoNodesGetsOneRecord) {
  constexpr int rounds = 150;
  TempBbs shared;
  config_rec config = caller_config();
  config.system_log.clear();
  // Each node looks the caller up, adds a record when it finds none, and
  // must book into the caller's record.
  const auto node = [&](int n, VisitParts& parts, Clock& clock, FileSystem& files) {
    if (!take_caller(parts, clock, config, n == 0 ? "NEW CALLER" : "New Caller")) return 4;
    std::vector<user_entry> users = decode_users(files.read_file("USERS.DIL").value_or(""), 0);
    std::size_t at = parts.account.offset() / user_rec_size;
    return at < users.size() && iequals(users[at].user.name, "NEW CALLER") ? 0 : 3;
  };
  int doubled = 0;
  for (int round = 0; round < rounds; ++round) {
    shared.write_users({person("", 0), person("SOMEONE ELSE", 5)}, 0);
    ASSERT_TRUE(on_two_nodes(shared.dir(), node)) << "round " << round;
    std::vector<user_entry> users = shared.users(0);
    int records = 0;
    for (const user_entry& u : users) records += iequals(u.user.name, "NEW CALLER");
    ASSERT_EQ(users.size(), 2u + static_cast<std::size_t>(records));
    ASSERT_GE(records, 1);
    doubled += records > 1;
  }
  EXPECT_EQ(doubled, 0) << "rounds that gave the caller two records, of " << rounds;
}

// A booking while a tool replaces the file it changes: the tool holds the
// file's lock, as CNTPREP and VESKSET hold FILES.BBS and VESKUSER USERS.DIL
// while they rewrite them, and renames the new file over the old one while
// the node waits for that lock. The node's change must land in the new file.
TEST(MultiNode, ACounterBumpWaitingForAToolLandsInTheListingItPutInPlace) {
  TransferBbs shared;
  two_callers_and_an_uploader(shared);
  shared.write_setup();
  // The new listing has a line more before FOO.ZIP's: the offset the search
  // found leads into another line.
  const std::string rewritten = "NEW.ZIP [000] A new file\r\nFOO.ZIP [000] A file\r\n";
  EXPECT_TRUE(replaced_while_held(shared.path("FILES\\A\\FILES.BBS"), rewritten, [&] {
    return door_node(
        shared.dir(), [] {},
        [&](VisitParts& node, Clock& clock, FileSystem&) {
          if (!take_caller(node, clock, shared.config, callers[0])) return 3;
          book_downloads(node, 1);
          return 0;
        });
  }));
  EXPECT_EQ(shared.listing("FILES\\A"), "NEW.ZIP [000] A new file\r\nFOO.ZIP [001] A file\r\n");
}

TEST(MultiNode, AnUploadRewardWaitingForAToolLandsInTheUserFileItPutInPlace) {
  TransferBbs shared;
  two_callers_and_an_uploader(shared);
  shared.write_setup();
  // The tool's user file: the same callers, JOHN SMITH with 500 points.
  std::string rebuilt;
  for (const user_entry& u : shared.users) {
    user_entry e = u;
    if (e.user.name == callers[0]) e.user.credit = 500;
    rebuilt += encode_user(e, 0);
  }
  EXPECT_TRUE(replaced_while_held(shared.path("USERS.DIL"), rebuilt, [&] {
    return door_node(
        shared.dir(), [] {},
        [&](VisitParts& node, Clock& clock, FileSystem&) {
          config_rec config = shared.config;
          config.up_dir = "C:\\FILES\\A";
          config.pay_time = 0;
          if (!take_caller(node, clock, config, callers[0])) return 3;
          node.settings.set_direction(Direction::upload);
          node.bookkeeping.book_upload(
              {"NEW.ZIP", "NEW.ZIP [000] A new file\n", 1500, 0, 0, RollType::upload, 0});
          return 0;
        });
  }));
  std::vector<user_entry> users = shared.users_now();
  ASSERT_EQ(users.size(), 4u);
  EXPECT_EQ(users[1].user.credit, 500 + 4);  // pay_up, added to the record put in place
}

}  // namespace
}  // namespace vk::testing
