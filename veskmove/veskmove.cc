#include "veskmove/veskmove.h"

#include <algorithm>

#include "editor/dos_output.h"
#include "editor/title_screen.h"
#include "formats/control_file.h"
#include "formats/file_rec.h"
#include "formats/text.h"

namespace vk {

namespace {

// DOS file names cannot end in blanks, and a setting edited on the screen
// keeps the blanks the field had after its text (the directory list's name
// is stored as edited): they are no part of the name.
std::string name_in(std::string_view setting) {
  std::size_t end = setting.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? "" : setting.substr(0, end + 1));
}

std::string cut_at_blank(std::string_view text) {
  return std::string(
      text.substr(0, std::min(text.find_first_of(std::string_view(" \n\0", 3)), text.size())));
}

}  // namespace

int Veskmove::main(const std::vector<std::string>& args, SettingsScreen screen) {
  error_.clear();
  Start start = read_command_line(args);
  MoveSetup setup(con, clock);  // its field editor as the tool starts with it
  std::unique_ptr<File> settings = open_settings(start, screen);
  if (!settings) return error_.empty() ? 0 : 1;
  // `config`, the settings as read; the run uses the working copy
  // (`config1`), which the screen edits.
  const move_rec config = decode_move_rec(settings->read(move_rec_size));
  move_rec config1 = config;
  if (start == Start::settings_screen) {
    MoveSetup::Outcome edited = setup.edit(std::move(settings), config);
    config1 = edited.settings;
    start = edited.run ? Start::run : Start::settings_screen;
  }
  settings.reset();  // not held open through the run
  if (start == Start::run) run(config1);
  con.clrscr();
  con.refresh();
  return 0;
}

Veskmove::Start Veskmove::read_command_line(const std::vector<std::string>& args) {
  Start start = Start::settings_screen;
  for (const std::string& arg : args) {
    if (arg.empty()) continue;
    if (arg[0] != '-')
      config_file_ = arg;
    else if (arg.size() > 1 && to_upper(arg[1]) == 'R')
      start = Start::run;
  }
  return start;
}

std::unique_ptr<File> Veskmove::open_settings(Start& start, SettingsScreen screen) {
  const bool run_mode = start == Start::run;
  std::unique_ptr<File> settings = fs.open(config_file_, OpenMode::update);
  // A settings file that is there but cannot be opened for writing (read
  // only, say) is the sysop's: it is never replaced by a new empty one. A
  // run reads it as it is; the screen, which writes it back, is refused.
  // One that cannot even be looked at (its directory unreadable) counts as
  // there.
  const FileFault why = settings ? FileFault::unknown : fs.last_fault();
  if (!settings && (fs.exists(config_file_) || !not_there(why))) {
    if (run_mode) settings = fs.open(config_file_, OpenMode::read);
    if (!settings) {
      error_ = run_mode ? config_file_ + " cannot be read" + because(fs.last_fault()) +
                              "; nothing was run"
                        : config_file_ + " cannot be opened for writing" + because(why) +
                              "; it is left as it is";
      return nullptr;
    }
  }
  // The settings screen, shown unless the run is asked for and a settings
  // file is there, needs the full-screen console: without it nothing is
  // created or run.
  if ((!run_mode || !settings) && screen == SettingsScreen::unavailable) {
    error_ = "the settings screen needs a terminal of at least 80x25 (or -r with a settings file)";
    return nullptr;
  }
  if (settings) return settings;
  print_now(con, " VESKMOVE Configuration file not found, creating one....\n");
  fs.replace_file(config_file_, new_move_file());
  start = Start::settings_screen;  // a new settings file is always shown first
  clock.sleep_seconds(2);
  settings = fs.open(config_file_, OpenMode::update);
  if (!settings) print_and_wait(con, clock, " " + config_file_ + " cannot be created....\n", 3);
  return settings;
}

void Veskmove::run(const move_rec& settings) {
  con.clrscr();
  vk::opening_screen(con, "          VESKMOVE 1.1     ", "SYNC FILES.BBS & FILES.DIL for VESKLN");
  con.refresh();
  if (title_pause) clock.sleep_seconds(3);
  progress_window(con);
  MoveRun(fs, con, clock, listing_budget_).file_search(settings);
}

MoveSetup::MoveSetup(Console& con, Clock& clock)
    : con_(con), clock_(clock), screen_(con), ed_(screen_, EditorRules::move) {
  ed_.reset();
}

MoveSetup::Outcome MoveSetup::edit(std::unique_ptr<File> file, const move_rec& read) {
  Outcome out{read};
  if (edit_config(out.settings) == KeyCode::esc) {
    // Esc keeps what was typed for the run (unsaved, and not cut at its
    // blanks as a save would): the run uses the screen's working copy.
    file->seek(0);
    file->write(encode(read));
    screen_.colours(colour::white, colour::black);
    con_.clrscr();
    screen_.put_at(26, 12, "NEW DATA NOT SAVED... EXITING");
  } else {
    // `format_strings`: the directories are cut at their first blank.
    out.settings.scan = cut_at_blank(out.settings.scan);
    out.settings.trash = cut_at_blank(out.settings.trash);
    screen_.colours(colour::white, colour::black);
    screen_.put_at(27, 12, "NEW DATA SAVED... EXITING");
    file->seek(0);
    file->write(encode(out.settings));
  }
  con_.refresh();
  clock_.sleep_seconds(1);
  file.reset();
  screen_.put_at(31, 10, "Run program? (Y/N)");
  const int answer = screen_.read_key();
  out.run = answer == 'Y' || answer == 'y';
  return out;
}

KeyCode MoveSetup::edit_config(move_rec& config1) {
  screen_.draw_frame("Version 1.1", 31, "VESKMOVE Basic Setup", 3,
                     "                    ESC to ABORT  F1 to SAVE and EXIT", 10,
                     "                  CARRIAGE RETURN accepts");
  recall_basic(config1);
  FieldLoop loop(3);
  ed_.set_last_key(KeyCode::none);
  do {
    loop.step_back_on(ed_.last_key());
    switch (loop.field()) {
      case 1:
        edit_field(config1.scan, 5);
        break;
      case 2:
        edit_field(config1.trash, 6);
        break;
      default:
        edit_field(config1.allfile, 7);
        break;
    }
    const KeyCode how = ed_.last_key();
    if (how == KeyCode::esc || how == KeyCode::f1 || how == KeyCode::f2) continue;
    loop.go_to(loop.field() >= 3 ? 1 : loop.field() + 1);
  } while (ed_.last_key() != KeyCode::esc && ed_.last_key() != KeyCode::f1);
  return ed_.last_key();
}

// One text field: the setting keeps its old value when exactly one key was
// counted (a lone Enter, say); otherwise it takes the upper-cased buffer.
// A field filled up by its last character moves on as after Enter: that
// character is text, even where its code is a command key's (';' is F1's).
void MoveSetup::edit_field(std::string& setting, int row) {
  screen_.use_colours(colour::yellow, colour::brown);
  ed_.draw_field(45, row, 30, setting);
  const FieldExit left = ed_.edit_entry();
  if (left.ended_full) ed_.set_last_key(KeyCode::enter);
  ed_.buffer().upcase();
  if (left.keys_counted != 1) setting = ed_.buffer().text();
}

void MoveSetup::recall_basic(const move_rec& config1) {
  screen_.colours(colour::white, colour::black);
  screen_.put_at(5, 5, "SCAN DIRECTORY  (EX. D:\\NEW)");
  screen_.put_at(5, 6, "TRASH DIRECTORY  (EX. C:\\NOWANT)");
  screen_.put_at(5, 7, "DIRECTORY LIST FILE");
  screen_.put_at(45, 8, "(EX. C:\\BBS\\ALLFILES.CTL)");
  const std::string* values[] = {&config1.scan, &config1.trash, &config1.allfile};
  screen_.use_colours(colour::yellow, colour::brown);
  for (int i = 0; i < 3; ++i) ed_.draw_field(45, 5 + i, 30, *values[i]);
}

MoveRun::MoveRun(FileSystem& fs, Console& con, Clock& clock, std::size_t listing_budget)
    : fs_(fs), con_(con), clock_(clock), listing_budget_(listing_budget) {}

void MoveRun::file_search(const move_rec& settings) {
  const std::string list_name = name_in(settings.allfile);
  std::optional<std::string> list = fs_.read_file(list_name);
  if (!list) {
    print_and_wait(con_, clock_, " " + settings.allfile + " file not found....\n", 3);
    return;
  }
  sd_.clear();
  storage_.clear();
  for (const control_line& line : read_control_file(*list)) {
    sd_.push_back(line.path);
    storage_.push_back(line.remote() ? Storage::slow : Storage::disk);
  }
  const int fc = static_cast<int>(sd_.size()) - 1;  // the last directory

  // Each directory is listed once, in list order. Where a record's file is
  // not in its own directory, the first directory in list order holding it
  // decides where the record goes; the directories after the one that wants
  // it are looked at as they are listed, those before it once all are.
  wanted_.clear();
  wanted_patterns_.clear();
  changes_.clear();
  listings_.assign(sd_.size(), std::nullopt);
  kept_names_ = 0;
  // Each directory is named to the file system as it is begun, so that its
  // path is resolved once for its listing and its files, not for each.
  for (int dir = 0; dir <= fc; ++dir) {
    fs_.work_in(sd_[static_cast<std::size_t>(dir)]);
    survey(dir);
  }
  int last_asker = 0;
  for (const auto& [name, w] : wanted_) last_asker = std::max(last_asker, w.first_asker);
  for (int dir = 0; dir < last_asker; ++dir) {
    std::optional<DirIndex>& kept = listings_[static_cast<std::size_t>(dir)];
    if (kept) {
      note_holders(dir, *kept, true);
      continue;
    }
    fs_.work_in(sd_[static_cast<std::size_t>(dir)]);
    note_holders(dir, DirIndex::of(fs_, sd_[static_cast<std::size_t>(dir)]), true);
  }
  listings_.clear();
  for (int fb = 1; fb <= fc; ++fb) {  // the directory being rebuilt
    if (!changes_.contains(fb)) continue;
    fs_.work_in(sd_[static_cast<std::size_t>(fb)]);
    rebuild(fb, settings.trash);
  }
  fs_.work_in("");
}

void MoveRun::survey(int dir) {
  DirIndex here = DirIndex::of(fs_, sd_[static_cast<std::size_t>(dir)]);
  note_holders(dir, here, false);
  if (dir > 0) examine(dir, here);
  if (kept_names_ + here.size() <= listing_budget_) {
    kept_names_ += here.size();
    listings_[static_cast<std::size_t>(dir)] = std::move(here);
  }
}

void MoveRun::note_holders(int dir, const DirIndex& listing, bool before_only) {
  if (wanted_.empty()) return;
  auto note = [&](Wanted& w) {
    if ((before_only ? w.first_asker > dir : w.first_asker < dir) &&
        (w.holder < 0 || dir < w.holder))
      w.holder = dir;
  };
  for (const std::string& part : listing.name_parts()) {
    auto it = wanted_.find(part);
    if (it != wanted_.end()) note(it->second);
  }
  for (const std::string& pattern : wanted_patterns_)
    if (listing.has(pattern)) note(wanted_.at(pattern));
}

void MoveRun::examine(int fb, const DirIndex& here) {
  const std::string& dir = sd_[static_cast<std::size_t>(fb)];
  progress_line(con_, "Processing " + dir);
  con_.refresh();
  const std::string srcdir = dir + "\\FILES.DIL", destdir = dir + "\\DIL.BAK";

  std::optional<std::string> old = fs_.read_file(srcdir);
  if (!old) {
    // A FILES.DIL that is there but cannot be read is left alone: rebuilt
    // empty, it would lose every record it holds.
    if (fs_.exists(srcdir)) {
      print_now(con_, " " + srcdir + " cannot be read....\n");
      return;
    }
    if (!fs_.replace_file(srcdir, "")) {
      print_now(con_, " " + dir + " directory not found....\n");
      return;
    }
    old = "";
  }
  const std::string_view bytes = *old;
  const std::size_t count = bytes.size() / file_rec_size;
  std::unordered_set<std::string> strays;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view name = raw_fname(bytes.substr(i * file_rec_size, file_rec_size));
    // A deleted record names no file to look for; the record editor's purge
    // removes it.
    if (name.empty()) continue;
    // Looked for in its own directory first (`move_mode` 0).
    if (here.has(name)) continue;
    std::string key = to_upper(name);
    if (wanted_.try_emplace(key, Wanted{fb}).second && key.find_first_of("*?") != std::string::npos)
      wanted_patterns_.push_back(key);
    strays.insert(std::move(key));
  }
  // A directory whose records all stay, with no part-record to drop, is
  // left as it is.
  if (strays.empty() && bytes.size() % file_rec_size == 0) return;
  // DIL.BAK is a work copy, deleted again once FILES.DIL is rebuilt, made
  // now while the directory's listing is fresh; FILES.DIL is not touched
  // until its new contents are complete, so the copy needs no more care
  // than a plain write.
  std::unique_ptr<File> bak = fs_.open(destdir, OpenMode::create);
  if (!bak || !bak->write(bytes.substr(0, count * file_rec_size))) {
    // A copy cut short (a full disk) is no copy: it goes again.
    if (bak) {
      bak.reset();
      fs_.remove(destdir);
    }
    print_now(con_, " " + destdir + " cannot be written....\n");
    return;
  }
  changes_[fb] = std::move(strays);
}

bool MoveRun::same_directory(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  if (iequals(a, b)) return true;
  std::optional<std::string> ha = fs_.host_path(a), hb = fs_.host_path(b);
  return ha && hb && *ha == *hb;
}

// The target's FILES.DIL is replaced whole with its records and the new ones
// after them, rather than appended to: an append cut short by a crash would
// leave a part-record, and every record appended after it would be read
// misaligned. A part-record already at its end (such an earlier crash) is
// dropped; the readers never take it for a record.
bool MoveRun::add_records(const std::string& path, const std::string& batch) {
  // Held from the reading to the replacement, against a node adding an
  // upload's record meanwhile, which would be lost with the old file.
  std::unique_ptr<File> held = fs_.open_locked(path, OpenMode::update, 0, 0);
  std::optional<std::string> current = fs_.read_file(path);
  if (!current && fs_.exists(path)) return false;
  std::string bytes = current.value_or("");
  bytes.resize(bytes.size() - bytes.size() % file_rec_size);
  return fs_.replace_file(path, bytes + batch);
}

void MoveRun::log(const std::string& line) { fs_.append_file(move_log, line + "\r\n"); }

namespace {

// The whole records of a FILES.DIL's bytes, in file order; a part-record at
// the end is left out.
std::vector<std::string_view> split_records(std::string_view bytes) {
  const std::size_t count = bytes.size() / file_rec_size;
  std::vector<std::string_view> raw;
  raw.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    raw.push_back(bytes.substr(i * file_rec_size, file_rec_size));
  return raw;
}

}  // namespace

void MoveRun::rebuild(int fb, const std::string& trash_setting) {
  const std::string& dir = sd_[static_cast<std::size_t>(fb)];
  const std::string srcdir = dir + "\\FILES.DIL", destdir = dir + "\\DIL.BAK";
  // Read again: records may have been moved here since it was looked over.
  // Held from here to its replacement, against a node adding an upload's
  // record meanwhile, which would be lost with the old file.
  std::unique_ptr<File> held = fs_.open_locked(srcdir, OpenMode::update, 0, 0);
  std::optional<std::string> old = fs_.read_file(srcdir);
  if (!old) {
    print_now(con_, " " + srcdir + " cannot be read....\n");
    return;  // DIL.BAK stays, holding every record
  }
  // The records are copied as the bytes they are (the names decoded only to
  // look for the files), so a moved or kept record comes out unchanged.
  const std::vector<std::string_view> raw = split_records(*old);
  const std::size_t count = raw.size();

  // Where each record goes: -1 stays, else the index of the directory whose
  // FILES.DIL gets it (fc + 1 stands for the trash directory).
  const int trash = static_cast<int>(sd_.size());
  const std::string trash_dir = cut_at_blank(name_in(trash_setting));
  // The trash directory may be a listed directory itself. Its records are in
  // the trash already: appended to the file that is being replaced, they
  // would be lost.
  const bool in_trash = same_directory(trash_dir, dir);
  std::vector<int> goes = plan_moves(fb, raw, trash, in_trash);
  move_records(dir, raw, goes, trash, trash_dir);

  std::string rebuilt;
  for (std::size_t i = 0; i < count; ++i)
    if (goes[i] < 0) rebuilt += raw[i];
  if (rebuilt != *old && !fs_.replace_file(srcdir, rebuilt)) {
    print_now(con_, " " + srcdir + " cannot be written....\n");
    return;  // DIL.BAK stays, holding every record
  }
  fs_.remove(destdir);
}

std::vector<int> MoveRun::plan_moves(int fb, const std::vector<std::string_view>& raw, int trash,
                                     bool in_trash) const {
  const std::unordered_set<std::string>& strays = changes_.at(fb);
  const std::size_t count = raw.size();
  std::vector<int> goes(count, -1);
  for (std::size_t i = 0; i < count; ++i) {
    // The records naming files this directory holds stay: those it had, and
    // those moved here since it was looked over.
    if (strays.empty()) break;
    const std::string key = to_upper(raw_fname(raw[i]));
    if (!strays.contains(key)) continue;
    // Then everywhere (`move_mode` 1): the first directory holding it
    // (`fe`), else the trash.
    const int fe = wanted_.at(key).holder;
    if (fe >= 0) {
      if (fe != fb) goes[i] = fe;
    } else if (storage_[static_cast<std::size_t>(fb)] == Storage::disk && !in_trash) {
      goes[i] = trash;
    }
  }
  return goes;
}

void MoveRun::move_records(const std::string& dir, const std::vector<std::string_view>& raw,
                           std::vector<int>& goes, int trash, const std::string& trash_dir) {
  const std::size_t count = raw.size();
  // The moved records are added to their new FILES.DIL before this one is
  // replaced, each target's records at once: a run stopped at any point may
  // leave a record in two files, never in none. A record whose target cannot
  // be written stays where it is.
  std::vector<int> targets;
  for (int g : goes)
    if (g >= 0 && std::find(targets.begin(), targets.end(), g) == targets.end())
      targets.push_back(g);
  std::vector<bool> moved(targets.size());
  auto target_dir = [&](int target) {
    return target == trash ? trash_dir : sd_[static_cast<std::size_t>(target)];
  };
  for (std::size_t t = 0; t < targets.size(); ++t) {
    std::string batch;
    for (std::size_t i = 0; i < count; ++i)
      if (goes[i] == targets[t]) batch += raw[i];
    const std::string to = target_dir(targets[t]);
    moved[t] = !to.empty() && add_records(to + "\\FILES.DIL", batch);
    if (!moved[t]) {
      print_now(con_, " " + (to.empty() ? std::string("TRASH") : to) +
                          "\\FILES.DIL cannot be written, records kept....\n");
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (goes[i] < 0) continue;
    const std::size_t t = static_cast<std::size_t>(
        std::find(targets.begin(), targets.end(), goes[i]) - targets.begin());
    const std::string to = target_dir(goes[i]);
    if (moved[t]) {
      log(dir + "\\" + std::string(raw_fname(raw[i])) + " moved to " +
          (goes[i] == trash ? "TRASH" : to));
    } else {
      goes[i] = -1;
      log(dir + "\\" + std::string(raw_fname(raw[i])) + " kept: " +
          (to.empty() ? std::string("no trash directory set")
                      : to + "\\FILES.DIL cannot be written"));
    }
  }
}

}  // namespace vk
