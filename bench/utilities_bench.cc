// VESKSET, CNTPREP and VESKMOVE over a large file base (200 directories of
// 2,000 files, made by vk_make_filebase), each beside the cost of reading the
// same bytes with cat (and, for VESKMOVE, of listing the directories with
// find), and over growing directories to show that the cost per entry stays
// the same.
//
// The programs run in-process on the host file system, with the in-memory
// console and a clock that does not wait, so the title screens' pauses are
// not counted. Before each run the files the program changes are put back
// as they were made (not timed), so every run does the same work.
//
// The bases are made once in /tmp/vk-bench-<dirs>x<files>-<kind> and kept,
// with a copy of the files a run changes, as made, beside them in
// /tmp/vk-bench-<dirs>x<files>-<kind>.made: a run leaves the base changed,
// so the next benchmark process must not take the changed files for the
// made ones (CNTPREP would then find every counter in place, VESKSET every
// record added).
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "formats/move_rec.h"
#include "platform/drives.h"
#include "platform/host_files.h"
#include "platform/mem_console.h"
#include "platform/process.h"
#include "utilities/cntprep.h"
#include "utilities/veskset.h"
#include "veskmove/veskmove.h"

namespace {

enum class Kind { counted, uncounted, missing };

struct Base {
  std::string root;
  std::map<std::string, std::string> made;  // the files a run changes, as made
};

const char* kind_name(Kind k) {
  return k == Kind::counted ? "counted" : k == Kind::uncounted ? "uncounted" : "missing";
}

// "AREA0001" for 1.
std::string area_name(int d) {
  std::string n = std::to_string(d);
  return "AREA" + std::string(n.size() < 4 ? 4 - n.size() : 0, '0') + n;
}

// Makes (once) and returns a base; `made` holds its FILES.BBS and FILES.DIL.
Base& base(int dirs, int files, Kind kind) {
  static std::map<std::string, Base> bases;
  std::string root =
      "/tmp/vk-bench-" + std::to_string(dirs) + "x" + std::to_string(files) + "-" + kind_name(kind);
  auto it = bases.find(root);
  if (it != bases.end()) return it->second;

  vk::HostFileSystem fs{vk::DriveMap{}};
  vk::HostProcesses processes;
  const std::string made = root + ".made";
  if (!fs.exists(made + "/MADE")) {
    // Made by an older version of this benchmark (without the copy), or
    // never: made anew.
    processes.run({"rm", "-rf", root, made}, -1);
    std::vector<std::string> argv = {std::string(VK_BIN_DIR) + "/vk_make_filebase", root,
                                     std::to_string(dirs), std::to_string(files)};
    if (kind == Kind::uncounted) argv.push_back("--no-counters");
    if (kind == Kind::missing) argv.push_back("--missing=" + std::to_string(files / 100));
    if (processes.run(argv, -1) != 0) return bases[root];
    fs.replace_file(root + "/VESKMOVE.CFG", vk::encode(vk::move_rec{"", "TRASH", "DF.CTL"}));
    fs.make_directory(root + "/TRASH");
    fs.make_directory(made);
    for (int d = 1; d <= dirs; ++d) {
      std::string area = area_name(d);
      fs.make_directory(made + "/" + area);
      for (const char* name : {"/FILES.BBS", "/FILES.DIL"})
        fs.replace_file(made + "/" + area + name,
                        fs.read_file(root + "/" + area + name).value_or(""));
    }
    fs.replace_file(made + "/MADE", "");
  }
  Base b;
  b.root = root;
  for (int d = 1; d <= dirs; ++d) {
    std::string area = area_name(d);
    for (const char* name : {"/FILES.BBS", "/FILES.DIL"})
      b.made[root + "/" + area + name] = fs.read_file(made + "/" + area + name).value_or("");
  }
  return bases[root] = std::move(b);
}

void restore(vk::FileSystem& fs, const Base& b) {
  for (const auto& [path, bytes] : b.made) {
    std::optional<std::string> now = fs.read_file(path);
    if (!now || *now != bytes) fs.replace_file(path, bytes);
  }
}

long entries(int dirs, int files) { return static_cast<long>(dirs) * files; }

enum class Program { veskset, cntprep, veskmove };

void run_program(benchmark::State& state, Program program, int dirs, int files, Kind kind) {
  Base& b = base(dirs, files, kind);
  if (b.root.empty()) {
    state.SkipWithError("vk_make_filebase failed");
    return;
  }
  vk::HostFileSystem fs{vk::DriveMap{}};
  fs.change_directory(b.root);
  for (auto _ : state) {
    state.PauseTiming();
    restore(fs, b);
    vk::MemConsole con;
    vk::FakeClock clock;
    state.ResumeTiming();
    int code = 0;
    switch (program) {
      case Program::veskset:
        code = vk::Veskset(fs, con, clock).main({});
        break;
      case Program::cntprep:
        code = vk::Cntprep(fs, con, clock).main();
        break;
      case Program::veskmove:
        code = vk::Veskmove(fs, con, clock).main({"-r"});
        break;
    }
    if (code != 0) state.SkipWithError("the program failed");
  }
  state.SetComplexityN(entries(dirs, files));
  state.counters["entries"] = static_cast<double>(entries(dirs, files));
}

void shell(benchmark::State& state, int dirs, int files, Kind kind, const std::string& command) {
  Base& b = base(dirs, files, kind);
  vk::HostProcesses processes;
  for (auto _ : state)
    if (processes.run_shell("cd " + b.root + " && " + command, -1) != 0)
      state.SkipWithError("the command failed");
}

constexpr int big_dirs = 200, big_files = 2000;

// VESKSET adding to existing databases: one entry in a hundred has no record
// yet, so every directory is also listed to see whether its files are there.
void BM_veskset_add(benchmark::State& state) {
  run_program(state, Program::veskset, big_dirs, big_files, Kind::missing);
}
void BM_cat_veskset_bytes(benchmark::State& state) {
  shell(state, big_dirs, big_files, Kind::missing,
        "cat DF.CTL AREA*/FILES.BBS AREA*/FILES.DIL >/dev/null");
}

// CNTPREP on listings without counters: every entry line is rewritten.
void BM_cntprep(benchmark::State& state) {
  run_program(state, Program::cntprep, big_dirs, big_files, Kind::uncounted);
}
void BM_cat_cntprep_bytes(benchmark::State& state) {
  shell(state, big_dirs, big_files, Kind::uncounted, "cat DF.CTL AREA*/FILES.BBS >/dev/null");
}
// CNTPREP's file work alone, through the same platform calls: each listing
// read, then replaced (its new contents made beforehand) with its back-up
// kept. What CNTPREP costs beyond this is the counters themselves.
void BM_cntprep_file_work(benchmark::State& state) {
  Base& b = base(big_dirs, big_files, Kind::uncounted);
  vk::HostFileSystem fs{vk::DriveMap{}};
  fs.change_directory(b.root);
  std::vector<std::pair<std::string, std::string>> listings;  // relative path, new contents
  for (int d = 1; d <= big_dirs; ++d) {
    const std::string bbs = area_name(d) + "\\FILES.BBS";
    listings.emplace_back(bbs,
                          vk::add_counters(b.made.at(b.root + "/" + area_name(d) + "/FILES.BBS")));
  }
  for (auto _ : state) {
    state.PauseTiming();
    restore(fs, b);
    state.ResumeTiming();
    for (const auto& [bbs, fresh] : listings) {
      const std::string bak = bbs.substr(0, bbs.size() - 3) + "BAK";
      if (!fs.read_file(bbs) ||
          fs.replace_with_backup(bbs, bak, fresh, vk::FileSystem::Flush::by_system) !=
              vk::FileSystem::BackupResult::done)
        state.SkipWithError("a listing could not be replaced");
    }
  }
}

// VESKMOVE where every record's file is in its directory.
void BM_veskmove(benchmark::State& state) {
  run_program(state, Program::veskmove, big_dirs, big_files, Kind::counted);
}
void BM_find_and_cat_veskmove_bytes(benchmark::State& state) {
  shell(state, big_dirs, big_files, Kind::counted,
        "find . -type f >/dev/null && cat DF.CTL AREA*/FILES.DIL >/dev/null");
}

// Growing directories: the time per entry stays flat.
void BM_veskset_add_scaling(benchmark::State& state) {
  run_program(state, Program::veskset, 10, static_cast<int>(state.range(0)), Kind::missing);
}
void BM_cntprep_scaling(benchmark::State& state) {
  run_program(state, Program::cntprep, 10, static_cast<int>(state.range(0)), Kind::uncounted);
}
void BM_veskmove_scaling(benchmark::State& state) {
  run_program(state, Program::veskmove, 10, static_cast<int>(state.range(0)), Kind::counted);
}

// 1,000 to 8,000 entries a directory, doubling: the fit shows the time per entry.
void scaling(benchmark::internal::Benchmark* b) {
  for (int entries : {1000, 2000, 4000, 8000}) b->Arg(entries);
  b->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_veskset_add)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_cat_veskset_bytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_cntprep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_cat_cntprep_bytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_cntprep_file_work)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_veskmove)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_find_and_cat_veskmove_bytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_veskset_add_scaling)->Apply(scaling);
BENCHMARK(BM_cntprep_scaling)->Apply(scaling);
BENCHMARK(BM_veskmove_scaling)->Apply(scaling);

}  // namespace

BENCHMARK_MAIN();
