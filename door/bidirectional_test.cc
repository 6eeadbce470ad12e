// Both ways in one run, alone on the in-memory files: the full-duplex
// notice and the caller's answer, the BiModem exchange's points, and what
// its result file BI.DIL reports, each record handed to the booking that
// fits it.
#include "door/bidirectional.h"

#include <gtest/gtest.h>

#include "door/bi_dil_fixture.h"
#include "testing/file_recs.h"
#include "testing/in_process.h"

namespace vk::testing {
namespace {

// The BiModem program: leaves `results` as BI.DIL, when set, and returns
// `result`.
class Program : public Processes {
 public:
  explicit Program(FileSystem& fs) : fs_(fs) {}
  using Processes::run;
  int run(const std::vector<std::string>&, int, CallerLine*) override {
    ++runs;
    if (results) fs_.replace_file("BI.DIL", *results);
    fs_.replace_file("BIMODEM.PTH", "");
    return result;
  }
  int run_shell(const std::string&, int) override { return -1; }
  std::optional<std::string> results;
  int result = 0;
  int runs = 0;

 private:
  FileSystem& fs_;
};

// The visit's other steps, each call noted in order.
struct Steps : Launch::Steps,
               Bookkeeping::Steps,
               Selection::Visit,
               Outcome::Steps,
               Bidirectional::Steps {
  struct Closed {};
  [[noreturn]] void close_visit() override { throw Closed{}; }
  [[noreturn]] void abort_visit() override { throw Closed{}; }
  [[noreturn]] void stop_for_set_up(std::string_view, const std::string&, int) override {
    throw Closed{};
  }
  void status_bar() override {}
  void log(std::string_view text) override { calls.push_back("log " + std::string(text)); }
  void alert(const std::string& text) override { calls.push_back("alert " + text); }
  void restore_before_transfer() override {}
  void check_log(int readback) override {
    calls.push_back("check log " + std::to_string(readback));
  }
  void search_directories(int) override {}
  std::vector<std::string> calls;
};

struct BothWays : CallerConsole::Ending {
  [[noreturn]] void end_visit(Why) override { throw 0; }
  BothWays() {
    config_rec config;
    config.port = 1;
    config.up_dir = "C:\\UPLOAD";
    config.dlog = "DSZLOG";
    config.system_log = "SYSTEM.LOG";
    settings.take_config(config);
    fs.make_directory("C:\\UPLOAD");
    time.set_left(42);
    CallerConsole::Terminal terminal;
    terminal.link = &caller;
    terminal.keys_from_line = true;
    console.set_terminal(terminal);
    protocol.log_type = 2;
    protocol.pname = "BIMODEM";
    protocol.p[0][0] = "bimodem";
  }

  FakeClock clock{LocalTime{1994, 2, 13, 14, 5, 0, 0}};
  MemConsole screen;
  MemFileSystem fs;
  MemLink caller;
  VisitTime time{clock};
  CallerConsole console{screen, clock, time, *this};
  Settings settings;
  TransferList transfers;
  FileSearch search{fs};
  Program program{fs};
  TransferLog log{fs, program};
  std::unique_ptr<Link> no_link;
  CommandRunner runner{fs, program, settings, console, no_link};
  Steps steps;
  Launch launch{fs, screen, program, settings, transfers, time, console, log, runner, steps};
  protocol_rec protocol = new_protocol_rec();
  Account account;
  Bookkeeping books{fs, clock, settings, account, time, console, protocol, steps};
  TaggedFiles tags;
  TapeFetch tape{console, time, settings, search, transfers, fs, program, runner};
  Outcome outcome{fs,     clock,   settings, protocol, account, transfers,
                  search, console, no_link,  books,    steps};
  Selection selection{console, time,   settings, account, protocol, transfers, search, tags,
                      tape,    runner, books,    outcome, fs,       program,   steps};
  Bidirectional both{fs,     settings,  transfers, search, console,
                     launch, selection, outcome,   books,  steps};
};

// A download visit is only told; an upload visit is asked whether it
// names downloads too: yes makes it a download selection, anything else
// starts the transfer.
TEST(Bidirectional, TheFullDuplexNoticeAndTheCallersAnswer) {
  const std::string question =
      "You have selected UPLOAD.  Do you want to identify any downloads? (y/N)\n\r";
  struct Case {
    bool upload;
    const char* keys;
    std::optional<std::uint8_t> goes_on_by;
    Direction direction;
    bool still_upload;
    StartTransfer start;
  } cases[] = {
      {false, "", std::nullopt, Direction::download, false, StartTransfer::selecting},
      {true, "xy", 0, Direction::download, false, StartTransfer::selecting},
      {true, "Y", 0, Direction::download, false, StartTransfer::selecting},
      {true, "n", 'n', Direction::download, true, StartTransfer::requested},
      {true, "N", 'N', Direction::download, true, StartTransfer::requested},
  };
  for (const Case& c : cases) {
    BothWays t;
    t.settings.set_full_duplex_upload(c.upload);
    t.caller.push_input(c.keys);
    EXPECT_EQ(t.both.full_duplex_notice(), c.goes_on_by) << c.keys;
    EXPECT_EQ(t.settings.direction(), c.direction) << c.keys;
    EXPECT_EQ(t.settings.full_duplex_upload(), c.still_upload) << c.keys;
    EXPECT_EQ(t.transfers.start(), c.start) << c.keys;
    const std::string shown = t.screen.transcript();
    EXPECT_EQ(shown.find("\n\r You have selected a FULL DUPLEX file transfer protocol \n\r"
                         "Any downloads you are going to make, must be identified \n\r"
                         "prior to the transfer.  Uploads will automatically be processed."
                         "\n\r\n\r"),
              0u);
    EXPECT_EQ(shown.find(question) != std::string::npos, c.upload) << c.keys;
  }
}

TEST(Bidirectional, WithoutPointsNoBiModem) {
  BothWays t;
  EXPECT_THROW(t.both.bimodem(t.protocol, 2400, 0), Steps::Closed);
  EXPECT_EQ(t.program.runs, 0);
  EXPECT_EQ(t.screen.transcript(), "\n\r Insufficient points for BIMODEM \n\r");
}

// Every record of BI.DIL with a blank status, sent or received (either
// letter case), is booked; others and a record cut short before its status
// are passed over. The path is upper-cased and split into the directory
// and the name; a name the upload directory's listing cannot take is not
// booked. BI.DIL and BIMODEM.PTH go once read.
TEST(Bidirectional, EveryRecordOfTheResultFileBooked) {
  BothWays t;
  t.fs.put("C:\\UPLOAD\\UP1.ZIP", "one");
  t.fs.put("C:\\UPLOAD\\UP2.ZIP", "two!");
  t.fs.put("C:\\UPLOAD\\EMPTY.ZIP", "");
  t.fs.put("D:\\ELSE\\E.ZIP", "else");
  t.fs.put("D:\\ELSE\\NIL.ZIP", "");
  t.fs.put("C:\\HERE.ZIP", "here");
  t.fs.put("C:\\FILES\\A\\FOO.ZIP", "12345");
  t.fs.put("C:\\FILES\\A\\FILES.DIL", dil({rec("FOO", "ANN UPLOADER", 3)}));
  t.fs.put("C:\\FILES\\A\\FILES.BBS", "FOO.ZIP   A file\r\n");
  t.program.result = 4;
  t.program.results =
      bi('s', "C:\\FILES\\A\\FOO.ZIP", ' ', "") + bi('S', "C:\\F\\NOT.ZIP", ' ', "") +
      bi('R', "C:\\UPLOAD\\UP1.ZIP", ' ', "", true) +
      bi('r', "c:\\upload\\up2.zip", ' ', "Q\x07 text  ") +
      bi('R', "C:\\UPLOAD\\UP1.ZIP", 'E', "failed") +
      bi('R', "C:\\UPLOAD\\EMPTY.ZIP", ' ', "empty") +
      bi('R', "C:\\UPLOAD\\B?D.ZIP", ' ', "refused") + bi('R', "D:/else/e.zip", ' ', "elsewhere") +
      bi('R', "D:\\ELSE\\NIL.ZIP", ' ', "") + bi('R', "here.zip", ' ', "") +
      bi('X', "C:\\FILES\\A\\FOO.ZIP", ' ', "") +
      bi('S', "C:\\FILES\\A\\FOO.ZIP", ' ', "").substr(0, 88);
  t.both.bimodem(t.protocol, 2400, 20);
  EXPECT_EQ(t.steps.calls, (std::vector<std::string>{
                               "log VESKALIN Transfer Started",
                               "log BIMODEM FOO.ZIP DOWNLOADED for 5 bytes",
                               "log BIMODEM UP1.ZIP UPLOADED for 3 bytes",
                               "log BIMODEM UP2.ZIP UPLOADED for 4 bytes",
                               "log EMPTY.ZIP is empty, not booked: removed",
                               "log BIMODEM upload not booked, a wildcard in the name - B?D.ZIP",
                               "log BIMODEM E.ZIP UPLOADED for 4 bytes",
                               "log NIL.ZIP is empty, not booked",
                               "log BIMODEM HERE.ZIP UPLOADED for 4 bytes",
                           }));
  // Each upload listed with its description.
  EXPECT_EQ(t.fs.get("C:\\UPLOAD\\FILES.BBS"),
            "UP1.ZIP No description given at time of upload\r\n"
            "UP2.ZIP Q text\r\n"
            "E.ZIP elsewhere\r\n"
            "HERE.ZIP No description given at time of upload\r\n");
  // An empty file goes only from the upload directory.
  EXPECT_FALSE(t.fs.exists("C:\\UPLOAD\\EMPTY.ZIP"));
  EXPECT_TRUE(t.fs.exists("D:\\ELSE\\NIL.ZIP"));
  EXPECT_EQ(t.program.runs, 1);
  EXPECT_FALSE(t.fs.exists("BI.DIL"));
  EXPECT_FALSE(t.fs.exists("BIMODEM.PTH"));
  const std::string shown = t.screen.transcript();
  EXPECT_EQ(shown.find("\n\r" + std::string(16, ' ') +
                       "****  You currently have 20 Credit Points ****\n\r"
                       "\n\rSTART your BIMODEM now...... \n\r"),
            0u);
  EXPECT_NE(shown.find("\n\rUpdating records, getting upload descriptions\n\r"), std::string::npos);
}

// Without a result file the transfer log is read, with what the program
// returned, and nothing is left in the transfer list.
TEST(Bidirectional, WithoutAResultFileTheTransferLogIsRead) {
  BothWays t;
  t.transfers.begin(60);
  t.transfers.add(TransferEntry{});
  t.program.result = 3;
  t.both.bimodem(t.protocol, 2400, 20);
  EXPECT_EQ(t.steps.calls,
            (std::vector<std::string>{"log VESKALIN Transfer Started", "check log 3"}));
  EXPECT_EQ(t.transfers.size(), 0);
  EXPECT_EQ(t.screen.transcript().find("Updating records"), std::string::npos);
}

}  // namespace
}  // namespace vk::testing
