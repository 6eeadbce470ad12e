// The protocol launch alone on the in-memory files: the command words with
// the visit's values, an upload run in the upload directory and back, the
// steps around the run in their order, the result told.
#include "door/launch.h"

#include <gtest/gtest.h>

#include "testing/in_process.h"

namespace vk::testing {
namespace {

// The protocol program: returns `result`, noting its arguments and where
// it ran; `free` is what the door could still open.
class Program : public Processes {
 public:
  explicit Program(FileSystem& fs) : fs_(fs) {}
  using Processes::run;
  int run(const std::vector<std::string>& argv, int, CallerLine*) override {
    runs.push_back(argv);
    ran_in.push_back(std::string(1, fs_.current_drive()) + " " + fs_.current_directory());
    return result;
  }
  int run_shell(const std::string&, int) override { return -1; }
  std::optional<int> free_descriptors(int) override { return free; }
  std::vector<std::vector<std::string>> runs;
  std::vector<std::string> ran_in;
  int result = 0;
  std::optional<int> free;

 private:
  FileSystem& fs_;
};

// The visit's other steps, each call noted in order.
struct Steps : Launch::Steps {
  void status_bar() override { calls.push_back("status bar"); }
  void log(std::string_view text) override { calls.push_back("log " + std::string(text)); }
  void alert(const std::string& text) override { calls.push_back("alert " + text); }
  void restore_before_transfer() override { calls.push_back("restore"); }
  void check_log(int readback) override {
    calls.push_back("check log " + std::to_string(readback));
  }
  std::vector<std::string> calls;
};

struct Launched : CallerConsole::Ending {
  [[noreturn]] void end_visit(Why) override { throw 0; }
  // Node 3, COM2, the upload directory on drive D:, 42 minutes left.
  Launched() : settings(read_command_line({"VESKALIN", "-n3"}, std::nullopt)) {
    config_rec config;
    config.port = 2;
    config.up_dir = "D:\\INCOMING  uploads";
    config.dlog = "DSZLOG";
    settings.take_config(config);
    fs.make_directory("D:\\INCOMING");
    fs.make_directory("C:\\BBS");
    fs.change_directory("C:\\BBS");
    time.set_left(42);
    protocol.log_type = 1;
  }
  // The words of the command `command` for `way`.
  std::vector<std::string> words(Direction way, std::vector<std::string> command) {
    settings.set_direction(way);
    command.resize(command_words);
    std::copy(command.begin(), command.end(), protocol.p[way == Direction::upload].begin());
    return launch.command_words(protocol, 38400);
  }

  FakeClock clock{LocalTime{1994, 2, 13, 14, 5, 0, 0}};
  MemConsole screen;
  MemFileSystem fs;
  VisitTime time{clock};
  CallerConsole console{screen, clock, time, *this};
  Settings settings;
  TransferList transfers;
  Program program{fs};
  TransferLog log{fs, program};
  std::unique_ptr<Link> link;  // a caller at the console: no link to lend
  CommandRunner runner{fs, program, settings, console, link};
  Steps steps;
  Launch launch{fs, screen, program, settings, transfers, time, console, log, runner, steps};
  protocol_rec protocol = new_protocol_rec();
};

TEST(Launch, CommandWordsCarryTheVisitsValues) {
  Launched t;
  t.fs.put("C:\\FILES\\A.ZIP", "a");
  t.fs.put("C:\\FILES\\B.ZIP", "b");
  t.transfers.begin(60);
  for (const char* file : {"C:\\FILES\\A.ZIP", "C:\\FILES\\B.ZIP"}) {
    TransferEntry e;
    e.file = file;
    t.transfers.add_download(e, 1, *t.fs.host_path(file));
  }
  const std::string list = *t.fs.host_path("VESKALIN.3");
  const std::string up = *t.fs.host_path("D:\\INCOMING");
  EXPECT_EQ(t.words(Direction::download, {"sz", "-b %1/%2", "%3", "%4", "%5 %6"}),
            (std::vector<std::string>{"sz", "-b 38400/2", t.transfers.host_paths(), "@" + list,
                                      up + " 42", "", "", "", "", "", "", ""}));
  EXPECT_EQ(t.transfers.host_paths(),
            *t.fs.host_path("C:\\FILES\\A.ZIP") + " " + *t.fs.host_path("C:\\FILES\\B.ZIP"));
  // An upload takes the upload command; any other percent sign stands.
  std::vector<std::string> upload = t.words(Direction::upload, {"rz", "%0%7%%", "50%", "%%1"});
  upload.resize(4);
  EXPECT_EQ(upload, (std::vector<std::string>{"rz", "%0%7%%", "50%", "%38400"}));
}

// The steps around the run, in order; the program's result is what the
// transfer log is read with, and the caller is told how it went.
TEST(Launch, TheRunBetweenItsStepsAndTheResultTold) {
  struct Case {
    int log_type;
    int result;
    bool tape;  // a download waits on tape, restored before the transfer
    std::vector<std::string> calls;
    const char* told;
  } cases[] = {
      {1,
       0,
       false,
       {"log VESKALIN Transfer Started", "status bar", "check log 0"},
       "Transmission Complete\n\r"},
      {3,
       5,
       true,
       {"log VESKALIN Transfer Started", "restore", "status bar", "check log 5"},
       "Error with Transmission ....\n\r"},
      // Log types 0 and 2 write no transfer log for the door to read.
      {0, 0, false, {"log VESKALIN Transfer Started", "status bar"}, "Transmission Complete\n\r"},
      {2,
       1,
       false,
       {"log VESKALIN Transfer Started", "status bar"},
       "Error with Transmission ....\n\r"},
  };
  for (const Case& c : cases) {
    Launched t;
    config_rec config = t.settings.config();
    config.tape_enable_mode = 2;
    t.settings.take_config(config);
    if (c.tape) t.transfers.request_tape();
    t.protocol.log_type = static_cast<std::int16_t>(c.log_type);
    t.protocol.p[0][0] = "sz";
    t.program.result = c.result;
    EXPECT_EQ(t.launch.transfer(t.protocol, 2400), c.result);
    EXPECT_EQ(t.steps.calls, c.calls) << "log type " << c.log_type;
    EXPECT_EQ(t.program.runs.size(), 1u);
    const std::string shown = t.screen.transcript();
    EXPECT_NE(shown.find("\n\rStart your transfer now.....\n\r"), std::string::npos);
    EXPECT_EQ(shown.substr(shown.size() - std::string(c.told).size()), c.told);
  }
}

// An upload with a log the door reads runs in the upload directory, where
// the program puts what it receives, on its drive; then the door is back
// in its own directory on its own drive. A BiModem log (type 2) and a
// download run where the door is.
TEST(Launch, AnUploadRunsInTheUploadDirectoryAndComesBack) {
  struct Case {
    Direction way;
    int log_type;
    const char* ran_in;
  } cases[] = {
      {Direction::upload, 0, "D D:\\INCOMING"},
      {Direction::upload, 1, "D D:\\INCOMING"},
      {Direction::upload, 2, "C C:\\BBS"},
      {Direction::download, 1, "C C:\\BBS"},
  };
  for (const Case& c : cases) {
    Launched t;
    t.settings.set_direction(c.way);
    t.protocol.log_type = static_cast<std::int16_t>(c.log_type);
    t.protocol.p[0][0] = t.protocol.p[1][0] = "lrz";
    t.launch.transfer(t.protocol, 2400);
    EXPECT_EQ(t.program.ran_in, std::vector<std::string>{c.ran_in}) << "log type " << c.log_type;
    EXPECT_EQ(t.fs.current_drive(), 'C');
    EXPECT_EQ(t.fs.current_directory(), "C:\\BBS");
  }
}

// A program that failed while the door had almost no files left to give
// it: the sysop is told to raise the limit. Not when it went well, nor
// when enough were left.
TEST(Launch, TooFewOpenFilesAreTheSysopsToMend) {
  struct Case {
    int result;
    std::optional<int> free;
    bool alert;
  } cases[] = {
      {1, 3, true},
      {0, 3, false},
      {1, 8, false},
      {1, std::nullopt, false},
  };
  for (const Case& c : cases) {
    Launched t;
    t.protocol.p[0][0] = "sz";
    t.program.result = c.result;
    t.program.free = c.free;
    t.launch.transfer(t.protocol, 2400);
    const std::string alert =
        "alert Error with Transmission: too many open files (3 more could be opened; raise the "
        "limit, ulimit -n)";
    EXPECT_EQ(std::count(t.steps.calls.begin(), t.steps.calls.end(), alert), c.alert ? 1 : 0);
  }
}

}  // namespace
}  // namespace vk::testing
