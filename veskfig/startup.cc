// VESKFIG's program flow: choice or creation of the two files, the screens,
// and the save or abandon of the configuration record; the save-time
// normalisation of the record and the field steps the screens share.
#include <algorithm>
#include <string>

#include "veskfig/veskfig.h"

namespace vk {

namespace {
// Limit handed to the chooser: with more matching files, those beyond the twentieth are not
// offered.
constexpr int max_names = 20;
}

// A field that fills up ends on an ordinary character, whose code can equal that of a function
// key: ';' has the code of F1. Storing Enter as the last key makes the callers step to the next
// field instead of acting on such a code.
FieldExit SetupFields::edit_value() const {
  FieldExit left = ed_.edit_entry();
  if (left.ended_full) ed_.set_last_key(KeyCode::enter);
  return left;
}

// draw_field has to come first, since edit_entry takes no field of its own. The result tells only
// whether the text was changed, so a caller can leave an untouched value as it is.
bool SetupFields::edit_at(int x, int y, int width, std::string_view text) const {
  screen_.use_colours(colour::yellow, colour::brown);
  ed_.draw_field(x, y, width, text);
  return edit_value().changed;
}

// `value` is an index into `values`: it selects the entry shown first and receives the index
// chosen, whichever key ended the field.
void SetupFields::toggle_at(int x, int y, int width, std::span<const std::string_view> values,
                            std::int16_t& value, bool leave_on_f2) const {
  screen_.use_colours(colour::yellow, colour::brown);
  value = static_cast<std::int16_t>(ed_.toggle_field(x, y, width, values, value, leave_on_f2));
}

// Centres the text in the current window and holds it for 2 seconds. In a window of 80 by 25, a
// text of 30 characters starts at (80 - 30) / 2 + 1 = 26 on row 13. The cast to int lets the
// difference go negative for a text wider than the window, and max then starts it at column 1.
void SetupFields::notice(std::string_view text) const {
  const Screen& s = screen_.console().screen();
  const int width = s.win_right - s.win_left + 1, height = s.win_bottom - s.win_top + 1;
  const int x = std::max(1, (width - static_cast<int>(text.size())) / 2 + 1);
  screen_.put_at(x, (height + 1) / 2, text);
  screen_.console().refresh();
  clock_.sleep_seconds(2);
}

// ed_, chooser_ and fields_ are built from screen_, and the last two from ed_ as well. Members are
// initialised in the order the class declares them, so screen_ and ed_ must be declared before
// their users.
Veskfig::Veskfig(Console& console, FileSystem& fs, Clock& clock)
    : con_(console),
      fs_(fs),
      clock_(clock),
      screen_(console),
      ed_(screen_),
      chooser_(screen_, ed_, fs, clock, max_names),
      fields_(screen_, ed_, clock) {}

void Veskfig::say(std::string_view line) {
  con_.cputs(line);
  con_.cputs("\r\n");
  con_.refresh();
}

// On success `file` is open for update, whether it was found or created. On failure it is null,
// error_ names the file and the message has been shown.
bool Veskfig::open_or_create(const std::string& name, std::string_view what,
                             std::string_view new_contents, std::unique_ptr<File>& file) {
  file = fs_.open(name, OpenMode::update);
  if (file) return true;
  // Only a missing file is created: one that exists but cannot be opened for
  // writing is left alone rather than truncated.
  if (!fs_.exists(name)) {
    say(" VESKALIN " + std::string(what) + " file not found, creating one....");
    std::unique_ptr<File> created = fs_.open(name, OpenMode::create);
    const bool written = created && created->write(new_contents);
    // Closes the new file before it is opened again for update, so the caller gets the same kind
    // of handle in both cases.
    created.reset();
    if (written) file = fs_.open(name, OpenMode::update);
    if (file) return true;
  }
  error_ = "cannot open or create " + name;
  con_.clrscr();
  fields_.notice("CAN NOT OPEN OR CREATE " + name + "... EXITING");
  return false;
}

// The result is exactly config_rec_size bytes long: a shorter file is filled up with zeros, and
// bytes past the record are not read.
std::string Veskfig::read_config() {
  cfg_->seek(0);
  std::string config_bytes = cfg_->read(config_rec_size);
  config_bytes.resize(config_rec_size, '\0');
  return config_bytes;
}

// The last key held by ed_ steers the whole flow. The key that closed a chooser is still there
// when the loop starts, so F1 or Esc in the chooser ends the program before any setup screen
// appears. Returns 0, or 1 when a file can't be opened, created or written.
int Veskfig::run() {
  ed_.reset();

  // The configuration file is chosen first (`c_type` 0), then the
  // protocol file (`c_type` 1).
  config_file_ = chooser_.choose(".CFG", "Selected Config   File ->", "VESKALIN.CFG");
  if (!open_or_create(config_file_, "Configuration", new_config_file(), cfg_)) return 1;

  const std::string pro_file = chooser_.choose(".PRO", "Selected Protocol File ->", "VESKALIN.PRO");
  std::unique_ptr<File> pro;
  if (!open_or_create(pro_file, "Protocol", new_protocol_file(), pro)) return 1;
  pro.reset();  // the Protocol Setup screen opens it itself

  // The raw bytes are kept beside the decoded record because abandon writes them back, including
  // bytes that no field shows.
  const std::string config_bytes = read_config();
  const config_rec config = decode_config_rec(config_bytes);  // as read; never edited
  config_rec config1 = config;                                // the working copy the screens edit

  BasicSetup basic(fields_, fs_, clock_);
  ProtocolSetup protocols(fields_, fs_);
  while (ed_.last_key() != KeyCode::f1 && ed_.last_key() != KeyCode::esc) {
    if (basic.edit_config(config1, config) == KeyCode::f2) protocols.edit_proto(pro_file);
  }

  const int status = ed_.last_key() == KeyCode::esc ? abandon(config_bytes) : save(config1);
  cfg_.reset();
  con_.refresh();
  clock_.sleep_seconds(1);
  screen_.leave();
  return status;
}

// Writes the record back as it was read. For a file shorter than the record this adds the zeros
// from read_config.
int Veskfig::abandon(const std::string& config_bytes) {
  const bool ok = cfg_->seek(0) && cfg_->write(config_bytes);
  con_.clrscr();
  if (!ok) {
    error_ = "cannot write the configuration file " + config_file_;
    fields_.notice("CAN NOT WRITE " + config_file_ + "... EXITING");
    return 1;
  }
  screen_.put_at(26, 12, "NEW DATA NOT SAVED... EXITING");
  con_.refresh();
  clock_.sleep_seconds(2);
  return 0;
}

// Takes a copy, so the normalisation doesn't reach the caller's record. The success message needs
// no pause here, as run refreshes the screen and waits afterwards.
int Veskfig::save(config_rec config1) {
  format_strings(config1);
  if (!cfg_->seek(0) || !cfg_->write(encode(config1))) {
    error_ = "cannot write the configuration file " + config_file_ + "; nothing was saved";
    con_.clrscr();
    fields_.notice("NEW DATA NOT SAVED: CAN NOT WRITE " + config_file_);
    return 1;
  }
  screen_.put_at(27, 12, "NEW DATA SAVED... EXITING");
  return 0;
}

// Cuts the upload directory at the first blank, newline or zero byte, then drops one trailing
// backslash: "D:\NEW X" becomes "D:\NEW" and "D:\" becomes "D:". The length 3 is given because a
// view built from the literal alone would stop before its zero byte.
void Veskfig::format_strings(config_rec& config1) {
  std::string& dir = config1.up_dir;
  dir = dir.substr(0, dir.find_first_of(std::string_view(" \n\0", 3)));
  if (!dir.empty() && dir.back() == '\\') dir.pop_back();
}

}  // namespace vk
