// The door's download search over a large file base (200 directories of
// 2,000 files, made by vk_make_filebase), beside the cost of reading the
// same FILES.DIL bytes with cat:
//   - an exact request for the last file of the last directory: every
//     FILES.DIL is read, then the last FILES.BBS and the file on disk;
//   - a wildcard request that matches that one file: a pass over every
//     record of every directory, with one offer (declined) on the way.
// The selection runs in-process on the host file system, with the caller
// at the in-memory console.
//
// The base is made once in /tmp/vk-bench-door-200x2000 and kept.
#include <benchmark/benchmark.h>

#include <string>

#include "door/selection.h"
#include "formats/files_bbs.h"
#include "formats/lines.h"
#include "platform/drives.h"
#include "platform/host_files.h"
#include "platform/mem_console.h"
#include "platform/process.h"

namespace {

constexpr int dirs = 200, files = 2000;

struct Base {
  std::string root;
  std::string last;  // the last file of the last directory, e.g. F0008KJK.GIF
};

const Base& base() {
  static Base b = [] {
    Base made;
    made.root = "/tmp/vk-bench-door-" + std::to_string(dirs) + "x" + std::to_string(files);
    vk::HostFileSystem fs{vk::DriveMap{}};
    vk::HostProcesses processes;
    if (!fs.exists(made.root + "/MADE")) {
      std::vector<std::string> argv = {std::string(VK_BIN_DIR) + "/vk_make_filebase", made.root,
                                       std::to_string(dirs), std::to_string(files)};
      if (processes.run(argv, -1) == 0) fs.replace_file(made.root + "/MADE", "");
    }
    std::string listing = fs.read_file(made.root + "/AREA0200/FILES.BBS").value_or("");
    for (const vk::text_line& line : vk::split_lines(listing)) {
      if (vk::is_entry(line.text)) made.last = vk::entry_name(line.body());
    }
    return made;
  }();
  return b;
}

// The selection at its start in the base's directory, on its own: the
// caller at the local console with points and time to spare, for a
// protocol of batches of 10. The rest of the visit is not there: a visit's
// end is an exception the request catches.
struct Search : vk::CallerConsole::Ending,
                vk::Selection::Visit,
                vk::Bookkeeping::Steps,
                vk::Outcome::Steps {
  struct Ended {};
  [[noreturn]] void end_visit(Why) override { throw Ended{}; }
  [[noreturn]] void abort_visit() override { throw Ended{}; }
  [[noreturn]] void stop_for_set_up(std::string_view, const std::string&, int) override {
    throw Ended{};
  }
  void log(std::string_view) override {}
  void alert(const std::string&) override {}
  void search_directories(int entry) override { selection.file_search(entry); }

  vk::HostFileSystem fs{vk::DriveMap{}};
  vk::MemConsole screen;
  vk::SystemClock clock;
  vk::HostProcesses processes;
  vk::VisitTime time{clock};
  vk::Settings settings;
  vk::Account account;
  vk::protocol_rec protocol = vk::new_protocol_rec();
  vk::TransferList transfers;
  vk::FileSearch search{fs};
  vk::TaggedFiles tags;
  vk::CallerConsole console{screen, clock, time, *this};
  std::unique_ptr<vk::Link> no_link;  // the caller is at the console
  vk::CommandRunner runner{fs, processes, settings, console, no_link};
  vk::TapeFetch tape{console, time, settings, search, transfers, fs, processes, runner};
  vk::Bookkeeping bookkeeping{fs, clock, settings, account, time, console, protocol, *this};
  vk::Outcome outcome{fs,     clock,   settings, protocol,    account, transfers,
                      search, console, no_link,  bookkeeping, *this};
  vk::Selection selection{console, time,   settings,    account, protocol, transfers, search, tags,
                          tape,    runner, bookkeeping, outcome, fs,       processes, *this};

  Search() {
    fs.change_directory(base().root);
    protocol.batch = 10;
    account.keep_reward(1000);  // points enough for every selection
  }
  void request(const std::string& target, bool wild) {
    settings.set_direction(vk::Direction::download);
    transfers.begin(1000);  // an empty list, 1000 minutes for downloads
    search.ask(target, wild);
    if (wild) screen.push_keys("NA");  // decline the offer, search on
    try {
      selection.file_search(transfers.size());
    } catch (const Ended&) {
    }
  }
};

void BM_exact_request_in_the_last_directory(benchmark::State& state) {
  Search s;
  for (auto _ : state) {
    s.request(base().last, false);
    if (s.search.found() != vk::Found::ready) state.SkipWithError("the file was not found");
  }
}

void BM_wildcard_pass_over_all_directories(benchmark::State& state) {
  Search s;
  // The name without its first two characters (F0 in every name) and its
  // extension: held by that one record only.
  std::string key = vk::name_part(base().last).substr(2);
  for (auto _ : state) {
    std::size_t before = s.screen.transcript().size();
    s.request(key, true);
    if (s.screen.transcript().find("Download this file?", before) == std::string::npos) {
      state.SkipWithError("the file was not offered");
    }
  }
}

void BM_cat_of_every_files_dil(benchmark::State& state) {
  vk::HostFileSystem fs{vk::DriveMap{}};
  vk::HostProcesses processes;
  std::string line = "cd " + base().root + " && cat AREA*/FILES.DIL >/dev/null";
  for (auto _ : state) {
    if (processes.run_shell(line, -1) != 0) state.SkipWithError("cat failed");
  }
}

BENCHMARK(BM_cat_of_every_files_dil)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_exact_request_in_the_last_directory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_wildcard_pass_over_all_directories)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
