// VESKMOVE, the listing synchroniser: rebuilds the FILES.DIL of every
// directory of a directory list (but the first), keeping the records whose
// files are still there and moving the others to the FILES.DIL of the
// directory that now holds the file, or of the trash directory.
//
//   veskmove [SETTINGS.CFG] [-r]
//
// The settings (VESKMOVE.CFG unless named) are edited on a screen first;
// -r runs at once. The exit code is 0, or 1 when the settings screen is
// needed and there is no terminal for it.
//
// Three parts: Veskmove reads the command line and the settings file and
// drives the other two; MoveSetup is the settings screen; MoveRun is the
// run over the directory list.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "editor/batch_tool.h"
#include "editor/field_editor.h"
#include "formats/move_rec.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dir_index.h"
#include "platform/files.h"

namespace vk {

// Where the moves are logged.
inline constexpr std::string_view move_log = "D:\\QUICK\\SYSTEM.LOG";

// Whether the console can show the settings screen (a terminal of at least
// 80x25) or not (the transcript on standard output).
enum class SettingsScreen { available, unavailable };

// The settings screen, "VESKMOVE Basic Setup": the three settings edited
// with the field editor under the move rules.
class MoveSetup {
 public:
  MoveSetup(Console& con, Clock& clock);

  struct Outcome {
    move_rec settings;  // the working copy (`config1`), what a run uses
    bool run = false;   // the operator answered Y to "Run program? (Y/N)"
  };
  // Edits `read` (the settings as read, `config`) until Esc or F1. Esc
  // writes them back as they were read, F1 the edited ones with the
  // directories cut at their first blank; the file is closed before the
  // question whether to run, which may wait long for its answer.
  Outcome edit(std::unique_ptr<File> file, const move_rec& read);

 private:
  // The screen until it is left with Esc or F1 (the key is returned).
  KeyCode edit_config(move_rec& config1);
  void recall_basic(const move_rec& config1);
  // One text field at `row`: see the .cc file for the key-count rule.
  void edit_field(std::string& setting, int row);

  Console& con_;
  Clock& clock_;
  ToolScreen screen_;
  FieldEditor ed_;
};

// One run over the directory list named by the settings: every directory
// is listed once, each record whose file is gone from its directory moves
// to the first directory in list order holding it, or to the trash.
class MoveRun {
 public:
  // Listings are kept for the look at the directories before the last one
  // that wants a name while they hold at most `listing_budget` names in
  // all: beyond that a directory is listed again for that look, so the
  // memory a run takes is bounded by its largest directory, not by the
  // file base.
  MoveRun(FileSystem& fs, Console& con, Clock& clock, std::size_t listing_budget);

  // Reads the directory list and rebuilds every directory but the first
  // (`file_search`).
  void file_search(const move_rec& settings);

 private:
  // Where a directory's records are kept, as the list marks it
  // (`tape_directory`).
  enum class Storage { disk, slow };

  // Lists directory `dir` (the one listing it gets in the run): notes which
  // names wanted by earlier directories it holds and, for every directory
  // but the first, which of its own records name files it does not hold.
  void survey(int dir);
  // Which records of directory `fb` name files it does not hold; those
  // names are wanted from every other directory.
  void examine(int fb, const DirIndex& here);
  // For every wanted name wanted first by a directory after `dir`, or
  // (before_only false) by one before it: `dir` when it holds the name and
  // is the first in list order found to.
  void note_holders(int dir, const DirIndex& listing, bool before_only);
  // Rebuilds directory fb, whose records were looked over by survey().
  void rebuild(int fb, const std::string& trash_setting);
  // Where each of fb's records `raw` goes: -1 stays, else the directory
  // index whose FILES.DIL gets it (`trash` for the trash directory).
  std::vector<int> plan_moves(int fb, const std::vector<std::string_view>& raw, int trash,
                              bool in_trash) const;
  // Adds the records that go to their new FILES.DIL, each target's at once,
  // and logs each; a record whose target cannot be written stays (goes -1).
  void move_records(const std::string& dir, const std::vector<std::string_view>& raw,
                    std::vector<int>& goes, int trash, const std::string& trash_dir);
  void log(const std::string& line);
  bool add_records(const std::string& path, const std::string& batch);
  bool same_directory(const std::string& a, const std::string& b);

  FileSystem& fs_;
  Console& con_;
  Clock& clock_;
  const std::size_t listing_budget_;

  std::vector<std::string> sd_;  // the directories, in list order (the last is `fc`)
  std::vector<Storage> storage_;

  // A name part (upper-cased) that some directory's record names but the
  // directory does not hold: what crosses directories.
  struct Wanted {
    int first_asker;  // the first directory (in list order) whose record wants it
    int holder = -1;  // the first directory (in list order) that holds it (`fe`)
  };
  std::unordered_map<std::string, Wanted> wanted_;
  std::vector<std::string> wanted_patterns_;  // the wanted names holding '*' or '?'
  // The directories to rebuild, each with the names (upper-cased) of its
  // records that it does not hold.
  std::unordered_map<int, std::unordered_set<std::string>> changes_;
  std::vector<std::optional<DirIndex>> listings_;
  std::size_t kept_names_ = 0;
};

class Veskmove : public BatchTool {
 public:
  static constexpr std::size_t default_listing_budget = 50000;

  Veskmove(FileSystem& fs, Console& con, Clock& clock,
           std::size_t listing_budget = default_listing_budget)
      : BatchTool(fs, con, clock), listing_budget_(listing_budget) {}

  // The whole program; returns the exit code. Without a settings screen,
  // main refuses, with status 1 and the reason in error(), unless -r runs
  // with an existing settings file.
  int main(const std::vector<std::string>& args, SettingsScreen screen = SettingsScreen::available);
  // Why the last main() ended with status 1; empty otherwise.
  const std::string& error() const { return error_; }

 private:
  // Whether the command line asks for the run at once (-r, `run_mode`).
  enum class Start { settings_screen, run };

  // The command line: the settings file's name and -r.
  Start read_command_line(const std::vector<std::string>& args);
  // The settings file, open for update (for reading only, under -r, when it
  // cannot be written), created when missing (which always shows the
  // screen first: `start` becomes settings_screen); null when the program
  // is to end, with status 1 when error_ says why.
  std::unique_ptr<File> open_settings(Start& start, SettingsScreen screen);
  // The title screen, then the run in the progress window.
  void run(const move_rec& settings);

  const std::size_t listing_budget_;
  std::string config_file_ = "VESKMOVE.CFG";
  std::string error_;
};

}  // namespace vk
