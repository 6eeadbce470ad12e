// The transfer outcome alone on the in-memory files: what each log line
// reports, the entries no line reports after a failed run, a failed
// upload's partial file removed from the upload directory alone, and the
// unwanted-upload list.
#include "door/outcome.h"

#include <gtest/gtest.h>

#include "testing/in_process.h"

namespace vk::testing {
namespace {

// The visit's other steps: the system log's lines noted, every search
// finding nothing.
struct Steps : Outcome::Steps, Bookkeeping::Steps {
  void log(std::string_view text) override { logged.emplace_back(text); }
  void search_directories(int) override { searched = true; }
  void alert(const std::string& text) override { logged.push_back("alert " + text); }
  std::vector<std::string> logged;
  bool searched = false;
};

// A visit of a caller at the console, uploads going to C:\UPLOAD, with the
// download FOO.ZIP and the upload NEW.ZIP on the transfer list.
struct Settled : CallerConsole::Ending {
  [[noreturn]] void end_visit(Why) override { throw 0; }
  Settled() {
    config_rec config;
    config.up_dir = "C:\\UPLOAD  uploads";
    config.dontwant = "DONTWANT.DIL";
    settings.take_config(config);
    fs.make_directory("C:\\UPLOAD");
    protocol.pname = "ZMODEM";
    transfers.begin(60);
    transfers.add({"FOO.ZIP", "C:\\FILES", 2048, 0, 0, RollType::download, 1});
    transfers.add({"NEW.ZIP", "NEW.ZIP A new file\n", 0, 0, 0, RollType::upload, 0});
  }
  // A DSZ log line of status `status` for the file at `path`.
  static std::string line(std::string_view status, std::string_view path) {
    return std::string(status) + "  2048 2400 bps 240 cps 0 errors 0 1024 " + std::string(path) +
           " -1\r\n";
  }
  RollType type(int i) const { return transfers.entry(i).type; }

  FakeClock clock{LocalTime{1994, 2, 13, 14, 5, 0, 0}};
  MemConsole screen;
  MemFileSystem fs;
  VisitTime time{clock};
  CallerConsole console{screen, clock, time, *this};
  Settings settings;
  Account account;
  TransferList transfers;
  FileSearch search{fs};
  std::unique_ptr<Link> link;
  protocol_rec protocol = new_protocol_rec();
  Steps steps;
  Bookkeeping bookkeeping{fs, clock, settings, account, time, console, protocol, steps};
  Outcome outcome{fs,     clock,   settings, protocol,    account, transfers,
                  search, console, link,     bookkeeping, steps};
};

// Each line reports on the entry whose name its path holds, letter case
// ignored; a lower-case status letter says the file was sent. A failure
// (E, L, U) leaves the entry failed and unbooked, and is logged.
TEST(Outcome, EachLineReportsOnItsEntry) {
  struct Case {
    const char* what;
    std::string lines;
    int readback;
    RollType foo, new_zip;
    std::vector<std::string> logged;
  } cases[] = {
      {"a sent file broken off",
       Settled::line("e", "C:\\FILES\\foo.zip"),
       0,
       RollType::failed_sent,
       RollType::upload,
       {"Transfer of C:\\FILES\\FOO.ZIP ended in error type \"e\"",
        "NEW.ZIP NOT RECEIVED using ZMODEM protocol"}},
      {"a received file skipped",
       Settled::line("U", "C:\\UPLOAD\\NEW.ZIP"),
       0,
       RollType::download,
       RollType::failed_received,
       {"Transfer of C:\\UPLOAD\\NEW.ZIP ended in error type \"U\"",
        "ZMODEM FOO.ZIP DOWNLOADED for 2048 bytes"}},
      {"a failed run: what no line reports is not booked",
       "",
       3,
       RollType::failed_sent,
       RollType::failed_received,
       {"FOO.ZIP not booked: no log line, and the protocol ended with error 3",
        "NEW.ZIP not booked: no log line, and the protocol ended with error 3"}},
      {"a failed run: what a good line reports stands, a cut line is not read",
       Settled::line("z", "C:\\FILES\\FOO.ZIP") + "E  1 2 3",
       3,
       RollType::download,
       RollType::failed_received,
       {"NEW.ZIP not booked: no log line, and the protocol ended with error 3",
        "ZMODEM FOO.ZIP DOWNLOADED for 2048 bytes"}},
  };
  for (const Case& c : cases) {
    Settled t;
    t.outcome.settle(c.lines, c.readback);
    EXPECT_EQ(t.type(0), c.foo) << c.what;
    EXPECT_EQ(t.type(1), c.new_zip) << c.what;
    EXPECT_EQ(t.steps.logged, c.logged) << c.what;
    EXPECT_EQ(t.transfers.size(), 2) << c.what;
  }
}

// A file a good line reports that is none of the list's joins it, sent or
// received; a received name that could lead out of the upload directory
// does not.
TEST(Outcome, AFileNoneOfTheListsJoinsIt) {
  Settled t;
  t.protocol.blind = 0;  // no unannounced upload is taken: none is looked for
  t.outcome.settle(Settled::line("z", "/srv/files/OTHER.ZIP") +
                       Settled::line("Z", "C:\\UPLOAD\\EXTRA.ZIP") +
                       Settled::line("Z", "C:\\UPLOAD\\..") + Settled::line("U", "C:\\X\\Y.ZIP"),
                   0);
  ASSERT_EQ(t.transfers.size(), 4);
  EXPECT_EQ(t.transfers.entry(2).file, "OTHER.ZIP");
  EXPECT_EQ(t.type(2), RollType::unknown_sent);
  EXPECT_EQ(t.transfers.entry(3).file, "EXTRA.ZIP");
  EXPECT_EQ(t.type(3), RollType::unknown_received);
  EXPECT_EQ(t.transfers.entry(3).size, 2048);
  EXPECT_TRUE(t.steps.searched);  // the unknown download looked for
}

// A received file broken off (E or L) leaves a partial file, which goes
// when it is the upload directory's own; a skipped one (U) left nothing of
// itself, and a path elsewhere is the caller's doing in part.
TEST(Outcome, APartialUploadIsRemovedFromTheUploadDirectoryAlone) {
  struct Case {
    std::string status, path;
    bool removed;
  } cases[] = {
      {"E", "C:\\UPLOAD\\NEW.ZIP", true},
      {"L", "C:\\UPLOAD\\NEW.ZIP", true},
      {"U", "C:\\UPLOAD\\NEW.ZIP", false},
      {"E", "C:\\FILES\\NEW.ZIP", false},
  };
  for (const Case& c : cases) {
    Settled t;
    t.fs.put("C:\\UPLOAD\\NEW.ZIP", "part");
    t.fs.put("C:\\FILES\\NEW.ZIP", "listed");
    t.outcome.settle(Settled::line(c.status, c.path), 0);
    EXPECT_EQ(t.fs.exists("C:\\UPLOAD\\NEW.ZIP"), !c.removed) << c.status << " " << c.path;
    EXPECT_TRUE(t.fs.exists("C:\\FILES\\NEW.ZIP")) << c.status << " " << c.path;
    EXPECT_EQ(t.type(1), RollType::failed_received) << c.status << " " << c.path;
  }
}

TEST(Outcome, TheUnwantedListRejectsAName) {
  Settled t;
  t.fs.put("DONTWANT.DIL", "BAD\r\n");
  t.search.ask("bad.zip", false);
  t.outcome.check_unwanted();
  EXPECT_EQ(t.search.found(), Found::unwanted);
  EXPECT_EQ(t.steps.logged,
            std::vector<std::string>{"BAD.ZIP on \"DON'T WANT\" list, UPLOAD rejected"});
  EXPECT_NE(t.screen.transcript().find("File not desired.  Please consult upload rules."),
            std::string::npos);

  t.search.ask("good.zip", false);
  t.outcome.check_unwanted();
  EXPECT_EQ(t.search.found(), Found::none);
}

}  // namespace
}  // namespace vk::testing
