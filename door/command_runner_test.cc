// Outside programs on the caller's link: the words split into the argument
// vector, the port let go for the run and taken back, a caller who goes
// during the run gone for the visit, the debug log. CommandRunner alone on
// the in-memory files, link and console.
#include "door/command_runner.h"

#include <gtest/gtest.h>

#include "testing/in_process.h"

namespace vk::testing {
namespace {

// A link whose descriptor the program gets as its standard input and output.
class HandedLink : public MemLink {
 public:
  int child_fd() override { return 7; }
};

// A program that returns `result`, noting what it was given and how the
// link stood while it ran; `hang_up` makes the caller go during the run.
class Program : public Processes {
 public:
  explicit Program(const HandedLink& link) : link_(link) {}
  using Processes::run;
  int run(const std::vector<std::string>& argv, int stdio_fd, CallerLine* line) override {
    runs.push_back(argv);
    fds.push_back(stdio_fd);
    releases_during.push_back(link_.released());
    initialised_during.push_back(link_.initialised());
    if (hang_up && line) line->gone = true;
    return result;
  }
  int run_shell(const std::string&, int) override { return -1; }
  std::vector<std::vector<std::string>> runs;
  std::vector<int> fds, releases_during, initialised_during;
  int result = 0;
  bool hang_up = false;

 private:
  const HandedLink& link_;
};

struct Runner : CallerConsole::Ending {
  [[noreturn]] void end_visit(Why) override { throw 0; }
  // A caller on COM1 (port 1), or at the console (port 0); -x when `debug`.
  explicit Runner(int port, bool debug = false)
      : settings(read_command_line(debug ? std::vector<std::string>{"VESKALIN", "-x"}
                                         : std::vector<std::string>{"VESKALIN"},
                                   std::nullopt)) {
    settings.set_port(port);
  }
  FakeClock clock{LocalTime{1994, 2, 13, 14, 5, 0, 0}};
  MemConsole screen;
  MemFileSystem fs;
  VisitTime time{clock};
  CallerConsole console{screen, clock, time, *this};
  Settings settings;
  std::unique_ptr<Link> link = std::make_unique<HandedLink>();
  HandedLink& handed = static_cast<HandedLink&>(*link);
  Program program{handed};
  CommandRunner runner{fs, program, settings, console, link};
};

TEST(CommandRunner, TheWordsSplitAtBlanksIntoTheArguments) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> argv;  // empty: nothing is started
  } cases[] = {
      {{"sz", "-b", "C:/FILES/A.ZIP"}, {"sz", "-b", "C:/FILES/A.ZIP"}},
      // %3 with several files is one word of host paths.
      {{"sz", "", "C:/F/A.ZIP C:/F/B.ZIP", ""}, {"sz", "C:/F/A.ZIP", "C:/F/B.ZIP"}},
      {{"  rz  -y  ", "", "x"}, {"rz", "-y", "x"}},
      {{"", " ", ""}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    Runner t(1);
    int result = t.runner.run(c.words);
    if (c.argv.empty()) {
      EXPECT_TRUE(t.program.runs.empty());
      EXPECT_EQ(result, -1) << "nothing to start counts as a program that failed";
    } else {
      ASSERT_EQ(t.program.runs.size(), 1u);
      EXPECT_EQ(t.program.runs[0], c.argv);
      EXPECT_EQ(result, 0);
    }
  }
}

// On a port the program has the link while the door lets go of it; the
// door takes it back afterwards, and a caller who hung up during the run
// stays gone. A caller at the console: the link is not the door's to lend.
TEST(CommandRunner, TheProgramHasTheLinkWhileItRuns) {
  for (bool hang_up : {false, true}) {
    Runner t(1);
    t.program.result = 3;
    t.program.hang_up = hang_up;
    const int before = t.handed.initialised();
    EXPECT_EQ(t.runner.run({"sz", "A.ZIP"}), 3);
    EXPECT_EQ(t.program.fds, std::vector<int>{7});
    EXPECT_EQ(t.program.releases_during, std::vector<int>{1}) << "let go before the run";
    EXPECT_EQ(t.program.initialised_during, std::vector<int>{before});
    EXPECT_EQ(t.handed.initialised(), before + 1) << "taken back after it";
    EXPECT_EQ(t.handed.status().carrier, !hang_up);
  }
  Runner local(0);
  local.runner.run({"sz", "A.ZIP"});
  EXPECT_EQ(local.program.fds, std::vector<int>{-1});
  EXPECT_EQ(local.handed.released(), 0);
  EXPECT_EQ(local.handed.initialised(), 0);
}

TEST(CommandRunner, DebugModeLogsEveryCommand) {
  for (bool debug : {false, true}) {
    Runner t(1, debug);
    t.runner.log_command({"sz", "", "C:/F/A.ZIP"});
    t.runner.log_command({"rz"});
    EXPECT_EQ(t.fs.get("V_K_BUGS.LOG"),
              debug ? std::optional<std::string>("sz  C:/F/A.ZIP\r\nrz\r\n") : std::nullopt);
  }
}

TEST(CommandRunner, AHostNameForEveryPath) {
  Runner t(1);
  t.fs.put("C:\\Files\\A.ZIP", "a");
  EXPECT_EQ(t.runner.host_name("c:\\files\\a.zip"), t.fs.host_path("c:\\files\\a.zip"));
  EXPECT_NE(t.runner.host_name("c:\\files\\a.zip"), "c:\\files\\a.zip");
  // A path the file system gives no host path stays as it is.
  EXPECT_EQ(t.runner.host_name("Q:\\NO\\SUCH:<>"), "Q:\\NO\\SUCH:<>");
}

}  // namespace
}  // namespace vk::testing
