// The tape fetch alone on the in-memory files and console: the restore
// command's words, what a run that works or fails leaves the caller, and
// the single run before the transfer with its copies into place. (The
// whole visits with a real restore command: slow_storage_e2e_test.cc.)
#include "door/slow_storage.h"

#include <gtest/gtest.h>

#include "platform/mem_console.h"
#include "platform/mem_files.h"
#include "testing/in_process.h"

namespace vk::testing {
namespace {

// The restore program: every run's arguments recorded, each returning
// `result`.
class Restorer : public Processes {
 public:
  using Processes::run;
  int run(const std::vector<std::string>& argv, int, CallerLine*) override {
    runs.push_back(argv);
    return result;
  }
  int run_shell(const std::string&, int) override { return -1; }
  std::vector<std::vector<std::string>> runs;
  int result = 0;
};

// The words a run of `words` has as its arguments: the empty ones left out.
std::vector<std::string> arguments(std::vector<std::string> words) {
  std::erase(words, "");
  return words;
}

// A caller at the console with 30 minutes, 20 of them for downloads, the
// search in the tape directory D:\TAPE (tape T01), the upload directory
// C:\UP, each command line in the debug log (-x).
struct Fetch : CallerConsole::Ending {
  [[noreturn]] void end_visit(Why) override { throw std::logic_error("the visit ended"); }

  explicit Fetch(std::string command = "RESTORE %1 %4 %2")
      : settings(read_command_line({"VESKALIN", "-x"}, std::nullopt)) {
    config_rec config = decode_config_rec(new_config_file());
    config.tape_command = std::move(command);
    config.up_dir = "C:\\UP    uploads";
    settings.take_config(config);
    search.enter(read_control_file("D:\\TAPE |T01\r\n").at(0));
    time.set_left(30);
    transfers.begin(20);
    fs.put("TAPE.DIL", "A.ZIP\r\n");
    fs.make_directory("D:\\TAPE");
  }
  TransferEntry waiting(const std::string& file) {
    TransferEntry e;
    e.file = file;
    e.path = "D:\\TAPE";
    e.type = RollType::download;
    e.slow_stor_type = SlowStorage::tape;
    return e;
  }

  FakeClock clock{LocalTime{1994, 2, 13, 14, 5, 0, 0}};
  MemConsole screen;
  MemFileSystem fs;
  Restorer processes;
  VisitTime time{clock};
  Settings settings;
  FileSearch search{fs};
  TransferList transfers;
  CallerConsole console{screen, clock, time, *this};
  std::unique_ptr<Link> no_link;  // the caller is at the console
  CommandRunner runner{fs, processes, settings, console, no_link};
  TapeFetch tape{console, time, settings, search, transfers, fs, processes, runner};
};

TEST(TapeFetch, RestoreWordsAreTwelveWithTheSearchsTapeAndHostPaths) {
  Fetch t("GET %1 %3 %4 %5 %2 a b c d e f g h");
  std::vector<std::string> words = t.tape.restore_words("A.ZIP");
  const std::string dir = *t.fs.host_path("D:\\TAPE");
  std::vector<std::string> expected = {"GET",
                                       "T01",
                                       "A.ZIP",
                                       *t.fs.host_path("D:\\TAPE\\A.ZIP"),
                                       *t.fs.host_path("TAPE.DIL"),
                                       dir + "/",
                                       "a",
                                       "b",
                                       "c",
                                       "d",
                                       "e",
                                       "f"};  // the 13th word on is cut
  EXPECT_EQ(words, expected);
  // The run before the transfer names no file: %3 is empty, %4 the directory.
  EXPECT_EQ(t.tape.restore_words("").at(2), "");
  EXPECT_EQ(t.tape.restore_words("").at(3), *t.fs.host_path("D:\\TAPE\\"));
}

TEST(TapeFetch, ARunThatWorksGivesTwoMinutesAndOneThatFailsTellsTheCaller) {
  for (int result : {0, 1}) {
    Fetch t;
    t.processes.result = result;
    EXPECT_EQ(t.tape.fetch("A.ZIP"), result == 0);
    const std::vector<std::string> words = t.tape.restore_words("A.ZIP");
    ASSERT_EQ(t.processes.runs.size(), 1u);
    EXPECT_EQ(t.processes.runs[0], arguments(words));
    EXPECT_EQ(t.fs.get("V_K_BUGS.LOG"), "RESTORE T01 " + *t.fs.host_path("D:\\TAPE\\A.ZIP") + " " +
                                            *t.fs.host_path("D:\\TAPE") + "/" +
                                            std::string(8, ' ') + "\r\n")
        << "the twelve words as run, in the debug log";
    EXPECT_EQ(t.time.left(), result == 0 ? 32 : 30);
    EXPECT_EQ(t.transfers.minutes_left(), result == 0 ? 22 : 20);
    EXPECT_FALSE(t.fs.exists("TAPE.DIL")) << "the requests are gone either way";
    std::string told =
        "\n\rFetching file(s) from tape storage. Could take up to 2 minutes...\n\r"
        "          (The price one pays for more storage)\n\r";
    told += result == 0 ? "\n\rAdding 2 minutes to your time.....\n\r"
                        : "\n\rFile not available from tape, notify sysop!!\n\r";
    EXPECT_EQ(t.screen.transcript(), told) << result;
  }
}

TEST(TapeFetch, BeforeTheTransferTheRestoredCopiesGoIntoTheirDirectories) {
  Fetch t;
  t.transfers.add(t.waiting("A.ZIP"));
  TransferEntry ready = t.waiting("B.ZIP");
  ready.slow_stor_type = SlowStorage::none;  // on line: not the tape's
  t.transfers.add(ready);
  t.fs.put("C:\\UP\\A.ZIP", "restored");
  t.tape.fetch_before_transfer();
  EXPECT_EQ(t.processes.runs.at(0), arguments(t.tape.restore_words("")));
  EXPECT_EQ(t.fs.get("D:\\TAPE\\A.ZIP"), "restored");
  EXPECT_FALSE(t.fs.exists("C:\\UP\\A.ZIP"));
  EXPECT_EQ(t.transfers.entry(0).type, RollType::download);
  EXPECT_EQ(t.transfers.entry(0).slow_stor_type, SlowStorage::tape) << "its copy goes at the end";
}

TEST(TapeFetch, ARunThatFailsBeforeTheTransferFailsOnlyTheTapesEntries) {
  Fetch t;
  t.processes.result = 1;
  t.transfers.add(t.waiting("A.ZIP"));
  TransferEntry ready = t.waiting("B.ZIP");
  ready.slow_stor_type = SlowStorage::none;
  t.transfers.add(ready);
  t.fs.put("C:\\UP\\A.ZIP", "an earlier upload");
  t.tape.fetch_before_transfer();
  EXPECT_EQ(t.transfers.entry(0).type, RollType::failed_sent);
  EXPECT_EQ(t.transfers.entry(0).slow_stor_type, SlowStorage::none) << "no copy to remove";
  EXPECT_EQ(t.transfers.entry(1).type, RollType::download);
  EXPECT_FALSE(t.fs.exists("D:\\TAPE\\A.ZIP")) << "nothing copied";
  EXPECT_TRUE(t.fs.exists("C:\\UP\\A.ZIP"));
}

}  // namespace
}  // namespace vk::testing
