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
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "editor/batch_tool.h"
#include "editor/field_editor.h"
#include "formats/file_rec.h"
#include "formats/move_rec.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dir_index.h"
#include "platform/files.h"

namespace vk {

// Where the moves are logged.
inline constexpr std::string_view move_log = "D:\\QUICK\\SYSTEM.LOG";

class Veskmove : public BatchTool {
 public:
  Veskmove(FileSystem& fs, Console& con, Clock& clock)
      : BatchTool(fs, con, clock), ed(con, EditorRules::move) {}

  FieldEditor ed;  // the settings screen's field editor

  // False when the console cannot show the settings screen (no terminal):
  // main then refuses, with status 1 and the reason in `error`, unless -r
  // runs with an existing settings file.
  bool has_screen = true;
  std::string error;

  std::string config_file = "VESKMOVE.CFG";
  bool run_mode = false;
  move_rec config;   // the settings as read from the file
  move_rec config1;  // the working copy: edited on the screen, used by the run

  // Run state. Every directory of the list is held, however many there are.
  std::vector<std::string> sd;      // the directories, in list order
  std::vector<int> tape_directory;  // 1: the list marks it as kept on slow storage
  int fc = -1;                      // index of the last directory
  int fb = 0;                       // the directory being rebuilt
  int fe = 0;                       // the directory being searched
  file_rec dfile;                   // the record being handled
  int found = 0;                    // its file has been found
  int move_mode = 0;                // 0: looking in its own directory, 1: everywhere
  std::string srcdir, destdir;      // FILES.DIL and DIL.BAK of directory fb
  // Listings kept for the look at the directories before the last one that
  // wants a name, while they hold at most this many names in all: beyond
  // that a directory is listed again for that look, so the memory a run
  // takes is bounded by its largest directory, not by the file base.
  std::size_t listing_budget = 50000;

  // The whole program; returns the exit code.
  int main(const std::vector<std::string>& args);

  // The command line: the settings file's name and -r (run_mode).
  void read_command_line(const std::vector<std::string>& args);
  // The settings file, open for update (for reading only, under -r, when it
  // cannot be written), created when missing; null when the program is to
  // end, with status 1 when `error` says why.
  std::unique_ptr<File> open_settings();
  // The settings screen, the settings written back, and the question
  // whether to run: true for yes.
  bool settings_screen(std::unique_ptr<File> settings);
  // The title screen, then the run in the progress window.
  void run();

  // The settings screen: returns when it is left with Esc or F1 (ed.key_type).
  void edit_config();
  void recall_basic();
  void format_strings();
  void opening_screen();

  // The run: reads the directory list and rebuilds every directory but the
  // first.
  void file_search();
  // Rebuilds directory fb, whose records were looked over by survey().
  void rebuild();
  // Where each of fb's records `raw` goes: -1 stays, else the directory
  // index whose FILES.DIL gets it (`trash` for the trash directory).
  std::vector<int> plan_moves(const std::vector<std::string_view>& raw, int trash, bool in_trash);
  // Adds the records that go to their new FILES.DIL, each target's at once,
  // and logs each; a record whose target cannot be written stays (goes -1).
  void move_records(const std::string& dir, const std::vector<std::string_view>& raw,
                    std::vector<int>& goes, int trash, const std::string& trash_dir);

 private:
  void edit_field(std::string& setting, int row);
  // Lists directory `dir` (the one listing it gets in the run): notes which
  // names wanted by earlier directories it holds and, for every directory
  // but the first, which of its own records name files it does not hold.
  void survey(int dir);
  // Which records of directory fb name files it does not hold; those
  // names are wanted from every other directory.
  void examine(const DirIndex& here);
  // For every wanted name wanted first by a directory after `dir`, or
  // (before_only false) by one before it: `dir` when it holds the name and
  // is the first in list order found to.
  void note_holders(int dir, const DirIndex& listing, bool before_only);
  void log(const std::string& line);
  bool add_records(const std::string& path, const std::string& batch);
  bool same_directory(const std::string& a, const std::string& b);

  // A name part (upper-cased) that some directory's record names but the
  // directory does not hold: what crosses directories.
  struct Wanted {
    int first_asker;  // the first directory (in list order) whose record wants it
    int holder = -1;  // the first directory (in list order) that holds it
  };
  std::unordered_map<std::string, Wanted> wanted_;
  std::vector<std::string> wanted_patterns_;  // the wanted names holding '*' or '?'
  // The directories to rebuild, each with the names (upper-cased) of its
  // records that it does not hold.
  std::unordered_map<int, std::unordered_set<std::string>> changes_;
  std::vector<std::optional<DirIndex>> listings_;
  std::size_t kept_names_ = 0;
};

}  // namespace vk
