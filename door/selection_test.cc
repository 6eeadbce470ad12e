// The selection alone on the in-memory files and console, the caller at the
// local keyboard: what the caller's answers leave in the transfer list and
// the batch list file, when the transfer starts, the upload entries and
// what the rest of the visit is asked for. (The bytes a caller on the line
// meets: selection_e2e_test.cc.)
#include "door/selection.h"

#include <gtest/gtest.h>

#include "platform/mem_console.h"
#include "platform/mem_files.h"
#include "testing/file_recs.h"
#include "testing/in_process.h"

namespace vk::testing {
namespace {

TEST(SafeUploadName, OnlyAPlainNameOfTheUploadDirectory) {
  struct Case {
    std::string name;
    bool safe;
    std::string why;
  } cases[] = {
      {"NEW.ZIP", true, ""},
      {"ABCDEFGHIJ.ZIP", true, ""},  // 14 characters
      {"", false, "no name"},
      {".", false, "not a file name"},
      {"..", false, "not a file name"},
      {"A\x1b.ZIP", false, "a control character in the name"},
      {"..\\USERS.DIL", false, "a path in the name"},
      {"C:USERS.DIL", false, "a path in the name"},
      {"/etc/passwd", false, "a path in the name"},
      {"*.ZIP", false, "a wildcard in the name"},
      {"ABCDEFGHIJK.ZIP", false, "a name longer than 14 characters"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(safe_upload_name(c.name, &why), c.safe) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
  }
}

TEST(UploadLine, TheMarksTheConfigurationAsksFor) {
  config_rec config = decode_config_rec(new_config_file());
  struct Case {
    int count_mode, date_mode;
    std::string line;
  } cases[] = {
      {0, 0, "NEW.ZIP A new file\n"},
      {1, 0, "NEW.ZIP [000] A new file\n"},
      {0, 1, "NEW.ZIP +++++ A new file\n"},
      {1, 1, "NEW.ZIP [000] +++++ A new file\n"},
  };
  for (const Case& c : cases) {
    config.count_mode = static_cast<std::int16_t>(c.count_mode);
    config.date_mode = static_cast<std::int16_t>(c.date_mode);
    EXPECT_EQ(upload_line(config, "NEW.ZIP", "A new file"), c.line);
  }
}

// JOHN SMITH at the local keyboard with 5 points and 30 minutes, 20 of them
// for downloads, choosing for a protocol of batches of 10. The directory
// C:\FILES lists A.ZIP (2 points, 1200 bytes, there) and B.ZIP (1 point,
// there); the unwanted-upload list names BAD.EXE. What the selection asks
// of the visit is recorded; the visit's end is an exception the test
// catches.
struct Choosing : CallerConsole::Ending, Selection::Visit, Bookkeeping::Steps, Outcome::Steps {
  struct Ended {
    std::string why;
  };
  [[noreturn]] void end_visit(Why) override { throw Ended{"a key wait"}; }
  [[noreturn]] void abort_visit() override { throw Ended{"aborted"}; }
  [[noreturn]] void stop_for_set_up(std::string_view, const std::string& why, int) override {
    throw Ended{why};
  }
  void log(std::string_view line) override { logged.emplace_back(line); }
  void alert(const std::string& text) override { logged.push_back("alert " + text); }
  void search_directories(int entry) override { selection.file_search(entry); }

  Choosing() {
    config = decode_config_rec(new_config_file());
    config.system_log = "SYSTEM.LOG";
    config.dontwant = "DONTWANT.DIL";
    settings.take_config(config);
    protocol = new_protocol_rec();
    protocol.batch = 10;
    user_entry john;
    john.user.name = "JOHN SMITH";
    john.user.credit = 5;
    fs.put("USERS.DIL", encode_user(john, 0));
    drop_caller from;
    from.name = "JOHN SMITH";
    account.take_caller(from);
    account.find(fs, AccountRules{});
    fs.put("DF.CTL", "C:\\FILES\r\n");
    fs.put("DONTWANT.DIL", "BAD.EXE\r\n");
    fs.put("C:\\FILES\\FILES.DIL", dil({rec("A", "", 2), rec("B", "", 1)}));
    fs.put("C:\\FILES\\FILES.BBS", "A.ZIP  The first file\r\nB.ZIP  The second file\r\n");
    fs.put("C:\\FILES\\A.ZIP", std::string(1200, 'a'));
    fs.put("C:\\FILES\\B.ZIP", "b");
    time.set_left(30);
    transfers.begin(20);
  }
  void upload_visit(bool unwanted_list) {
    settings.set_direction(Direction::upload);
    settings.note_unwanted_list(unwanted_list);
  }
  // The caller types `keys`; run() then, or what ended the visit.
  std::optional<bool> run(std::string_view keys) {
    screen.push_keys(keys);
    try {
      return selection.run();
    } catch (const Ended& e) {
      ended = e.why;
    }
    return std::nullopt;
  }
  bool shown(std::string_view text) const {
    return screen.transcript().find(text) != std::string::npos;
  }

  FakeClock clock{LocalTime{1994, 2, 13, 14, 5, 0, 0}};
  MemConsole screen;
  MemFileSystem fs;
  NoProcesses processes;
  config_rec config;
  Settings settings;
  protocol_rec protocol;
  Account account;
  VisitTime time{clock};
  TransferList transfers;
  FileSearch search{fs};
  TaggedFiles tags;
  std::vector<std::string> logged;
  std::string ended;
  CallerConsole console{screen, clock, time, *this};
  std::unique_ptr<Link> no_link;  // the caller is at the console
  CommandRunner runner{fs, processes, settings, console, no_link};
  TapeFetch tape{console, time, settings, search, transfers, fs, processes, runner};
  Bookkeeping bookkeeping{fs, clock, settings, account, time, console, protocol, *this};
  Outcome outcome{fs,     clock,   settings, protocol,    account, transfers,
                  search, console, no_link,  bookkeeping, *this};
  Selection selection{console, time,   settings,    account, protocol, transfers, search, tags,
                      tape,    runner, bookkeeping, outcome, fs,       processes, *this};
};

TEST(Selection, AConfirmedOfferJoinsTheListAndTheBatchListFile) {
  Choosing t;
  EXPECT_EQ(t.run("A.ZIP\rYAB.ZIP\rYS"), true) << t.ended << t.screen.transcript();
  ASSERT_EQ(t.transfers.size(), 2);
  EXPECT_EQ(t.transfers.entry(0).file, "A.ZIP");
  EXPECT_EQ(t.transfers.entry(0).type, RollType::download);
  EXPECT_EQ(t.transfers.entry(0).size, 1200);
  EXPECT_EQ(t.transfers.entry(1).file, "B.ZIP");
  EXPECT_EQ(t.transfers.points(), 3);
  EXPECT_EQ(t.transfers.minutes_left(), 18);
  EXPECT_EQ(t.transfers.start(), StartTransfer::requested);
  EXPECT_EQ(t.fs.get("VESKALIN.000"), *t.fs.host_path("C:\\FILES\\A.ZIP") + "\r\n" +
                                          *t.fs.host_path("C:\\FILES\\B.ZIP") + "\r\n");
  EXPECT_TRUE(
      t.shown("A.ZIP  1200 Bytes  2 Point File  1 Minutes  19 Left  \n\r"
              "Download this file? (Y/n)  "));
  EXPECT_TRUE(t.shown("A.ZIP            1200     bytes\n\r"));
}

TEST(Selection, WhatTheCallerCannotAffordIsRefused) {
  Choosing t;
  t.protocol.batch = 1;
  // 2 points of 5 for A.ZIP; then a batch of 1 is full.
  EXPECT_EQ(t.run("A.ZIP\rYS"), true);
  EXPECT_EQ(t.transfers.size(), 1);
  EXPECT_TRUE(t.shown("\n\rLast File.....\n\r"));

  Choosing poor;
  poor.account.book(poor.fs, AccountRules{}, -4, 0);  // 1 point left
  EXPECT_EQ(poor.run("A.ZIP\r!"), false);
  EXPECT_EQ(poor.transfers.size(), 0);
  EXPECT_TRUE(poor.shown("\n\rNot enough file points to download A.ZIP \n\r"));
}

// The last file's prompt offers the abort too: the list is full, and yet
// no transfer starts.
TEST(Selection, AnAbortAtTheLastFileStartsNoTransfer) {
  Choosing t;
  t.protocol.batch = 1;
  EXPECT_EQ(t.run("A.ZIP\rY!"), false);
  EXPECT_EQ(t.transfers.size(), 1);
  EXPECT_TRUE(t.transfers.starting()) << "the list is full all the same";
}

TEST(Selection, AnUploadIsAnnouncedByAPlainNameAndADescription) {
  Choosing t;
  t.config.count_mode = 1;
  t.settings.take_config(t.config);
  t.upload_visit(true);
  // A name that is no file's, one on the unwanted list, one listed already,
  // then the upload, its description too short at first; [S]tart at the
  // prompt after it.
  EXPECT_EQ(t.run("..\rBAD.EXE\rA.ZIP\rNEW.ZIP\rshort\ra description long enough\rS"), true);
  ASSERT_EQ(t.transfers.size(), 1);
  EXPECT_EQ(t.transfers.entry(0).file, "NEW.ZIP");
  EXPECT_EQ(t.transfers.entry(0).type, RollType::upload);
  EXPECT_EQ(t.transfers.entry(0).path, "NEW.ZIP [000] a description long enough\n");
  EXPECT_TRUE(t.shown("\n\rFile not desired.  Please consult upload rules.\n\r"));
  EXPECT_TRUE(t.shown("\n\rNot a file name: ..\n\r"));
  EXPECT_TRUE(t.shown("\n\rFILE FOUND ON SYSTEM\n\r"));
  EXPECT_TRUE(t.shown("\n\rPlease enter a londer description.\n\r"));
  EXPECT_EQ(t.logged, (std::vector<std::string>{"BAD.EXE on \"DON'T WANT\" list, UPLOAD rejected",
                                                "A Upload Rejected"}))
      << "a listed name by its key, the base name";
}

TEST(Selection, TheUploadPromptsAnswers) {
  struct Case {
    std::string keys;
    std::optional<bool> starts;
    bool hangs_up;
  } cases[] = {
      {"NEW.ZIP\rA new file\rS", true, false},
      {"NEW.ZIP\rA new file\rL", true, true},  // start, and log off after the transfer
      {"NEW.ZIP\rA new file\r!", std::nullopt, false},
  };
  for (const Case& c : cases) {
    Choosing t;
    t.upload_visit(false);
    EXPECT_EQ(t.run(c.keys), c.starts) << c.keys;
    EXPECT_EQ(t.settings.hangs_up(), c.hangs_up) << c.keys;
    EXPECT_EQ(t.ended, c.starts ? "" : "aborted") << c.keys;
    EXPECT_TRUE(t.logged.empty()) << "no unwanted list to look at";
  }
}

TEST(Selection, WithoutTheDirectoryListTheVisitStops) {
  Choosing t;
  t.fs.remove("DF.CTL");
  EXPECT_EQ(t.run("A.ZIP\r"), std::nullopt);
  EXPECT_EQ(t.ended, "DF.CTL: no control file of the file directories; the visit ends");
}

}  // namespace
}  // namespace vk::testing
