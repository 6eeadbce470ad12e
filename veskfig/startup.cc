// VESKFIG's program flow: choice or creation of the two files, the screens,
// and the save or abandon of the configuration record; the BBS-type warning
// and the save-time normalisation of the record.
#include <algorithm>
#include <string>

#include "veskfig/veskfig.h"

namespace vk {

namespace {
// The limit handed to the chooser, used for both file choices: with 25 matching files it offers
// the first 20.
constexpr int max_names = 20;
}

Veskfig::Veskfig(Console& console, FileSystem& fs, Clock& clock)
    : ed(console), chooser(ed, fs, clock, max_names), con_(console), fs_(fs), clock_(clock) {}

void Veskfig::say(std::string_view line) {
  con_.cputs(line);
  con_.cputs("\r\n");
  con_.refresh();
}

// Centres the text in the current window. With 80 columns a 29-character text starts at (80 - 29)
// / 2 + 1 = 26. A text wider than the window can give a column below 1, which max holds at 1; the
// size is cast to int first because an unsigned subtraction would wrap instead of going negative.
void Veskfig::notice(std::string_view text) {
  const Screen& s = con_.screen();
  const int width = s.win_right - s.win_left + 1, height = s.win_bottom - s.win_top + 1;
  const int x = std::max(1, (width - static_cast<int>(text.size())) / 2 + 1);
  ed.put_at(x, (height + 1) / 2, text);
  con_.refresh();
  clock_.sleep_seconds(2);
}

// On true, file holds a handle open for update. On false it is null, error names the file and the
// message has been shown, so run can return 1 at once.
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
    // The new file is closed before it is opened again for update, so the caller gets the same
    // kind of handle whether the file was found or made. After a failed write file stays null and
    // the call ends as a failure.
    created.reset();
    if (written) file = fs_.open(name, OpenMode::update);
    if (file) return true;
  }
  error = "cannot open or create " + name;
  con_.clrscr();
  notice("CAN NOT OPEN OR CREATE " + name + "... EXITING");
  return false;
}

int Veskfig::run() {
  ed.reset();

  c_type = 0;
  config_file = chooser.choose(".CFG", "Selected Config   File ->", "VESKALIN.CFG");
  if (!open_or_create(config_file, "Configuration", new_config_file(), cfg_)) return 1;

  c_type = 1;
  pro_file = chooser.choose(".PRO", "Selected Protocol File ->", "VESKALIN.PRO");
  std::unique_ptr<File> pro;
  if (!open_or_create(pro_file, "Protocol", new_protocol_file(), pro)) return 1;
  pro.reset();  // the Protocol Setup screen opens it itself

  cfg_->seek(0);
  config_bytes = cfg_->read(config_rec_size);
  // A file shorter than the record is padded with zeros, so the decoder gets a full 390 bytes and
  // Esc writes 390 back: a 100-byte file grows by 290 zeros.
  config_bytes.resize(config_rec_size, '\0');
  config = decode_config_rec(config_bytes);
  config1 = config;

  // The key is tested before the first screen, so an F1 or Esc still held in ed from the chooser
  // ends the program without showing Basic Setup. After the protocol screen the loop comes round
  // to edit_config again.
  while (ed.key_type != key::F1 && ed.key_type != key::Esc) {
    edit_config();
    if (ed.key_type == key::F2) edit_proto();
  }

  int status = 0;
  if (ed.key_type == key::Esc) {
    const bool ok = cfg_->seek(0) && cfg_->write(config_bytes);
    con_.clrscr();
    if (ok) {
      ed.put_at(26, 12, "NEW DATA NOT SAVED... EXITING");
      con_.refresh();
      clock_.sleep_seconds(2);
    } else {
      error = "cannot write the configuration file " + config_file;
      notice("CAN NOT WRITE " + config_file + "... EXITING");
      status = 1;
    }
  } else {
    // Must come before encode so that the file gets the normalised up_dir. The Esc branch writes
    // config_bytes and needs none of this.
    format_strings();
    if (cfg_->seek(0) && cfg_->write(encode(config1))) {
      ed.put_at(27, 12, "NEW DATA SAVED... EXITING");
    } else {
      error = "cannot write the configuration file " + config_file + "; nothing was saved";
      con_.clrscr();
      notice("NEW DATA NOT SAVED: CAN NOT WRITE " + config_file);
      status = 1;
    }
  }
  cfg_.reset();
  con_.refresh();
  clock_.sleep_seconds(1);
  ed.leave_screen();
  return status;
}

void Veskfig::edit_value() {
  ed.edit_entry();
  if (ed.ended_full()) ed.key_type = key::Enter;
}

bool Veskfig::edit_at(int x, int y, int width, std::string_view text) {
  // Cleared first so that the result speaks for this field alone, not for an earlier edit.
  ed.changed = 0;
  ed.fground = colour::yellow;
  ed.bground = colour::brown;
  ed.draw_field(x, y, width, text);
  edit_value();
  return ed.changed != 0;
}

void Veskfig::toggle_at(int x, int y, int width, std::span<const std::string_view> values,
                        std::int16_t& value, bool leave_on_f2) {
  ed.fground = colour::yellow;
  ed.bground = colour::brown;
  value = static_cast<std::int16_t>(ed.toggle_field(x, y, width, values, value, leave_on_f2));
}

void Veskfig::format_strings() {
  std::string& dir = config1.up_dir;
  // The explicit length 3 keeps the NUL in the set; without it the view would end after the
  // newline. With none of the three present find_first_of gives npos and substr keeps the whole
  // text.
  dir = dir.substr(0, dir.find_first_of(std::string_view(" \n\0", 3)));
  if (!dir.empty() && dir.back() == '\\') dir.pop_back();
}

// Settles whether the new type in config1 stays. The box borrows ed's window and colours, so these
// and the screen are put aside first and restored whatever the answer, for the field editing that
// goes on afterwards.
void Veskfig::change_bbs_type() {
  const Screen saved = con_.save();
  const int left = ed.left, top = ed.top, right = ed.right, bottom = ed.bottom;
  const int fground = ed.fground, bground = ed.bground;

  ed.left = 20, ed.top = 5, ed.right = 60, ed.bottom = 20;
  ed.fground = colour::white, ed.bground = colour::red;
  ed.screen();
  ed.put_at(15, 2, "!! WARNING !!");
  ed.put_at(2, 4, "Changing this function will alter");
  ed.put_at(2, 5, "VESKALIN's User file format.");
  ed.put_at(2, 7, "The door can not be used with the user ");
  ed.put_at(2, 8, "file in it's current format if you keep");
  ed.put_at(2, 9, "your current BBS TYPE selection.       ");
  ed.put_at(2, 11, "USERS.DIL will be renamed to USERS.BAK ");
  ed.colours(colour::yellow, colour::red);
  ed.put_at(7, 13, "<1> Keep NEW Selection            ");
  ed.put_at(7, 14, "<2> Keep PREVIOUS Selection       ");
  ed.put_at(2, 16, "SELECTION?  ");

  int k = ed.read_key();
  if (k == 0) {
    ed.read_key();  // an extended key is one answer, not two
  } else if (k >= ' ') {
    con_.putch(static_cast<std::uint8_t>(k));  // the answer is echoed
  }
  // Any answer but '1' puts back the type read from the file: '2', Enter, Esc and an extended key,
  // which leaves k at 0.
  if (k == '1') {
    // The old records are kept in USERS.BAK (an older back-up is replaced).
    // Should the rename fail, the user file is still in the old layout, so
    // the previous type is kept with it.
    if (!fs_.rename("USERS.DIL", "USERS.BAK", true)) {
      config1.bbs_type = config.bbs_type;
      ed.put_at(2, 16, "USERS.DIL NOT RENAMED: TYPE KEPT");
      con_.refresh();
      clock_.sleep_seconds(2);
    }
  } else {
    config1.bbs_type = config.bbs_type;
  }

  con_.restore(saved);
  ed.left = left, ed.top = top, ed.right = right, ed.bottom = bottom;
  ed.fground = fground, ed.bground = bground;
}

}  // namespace vk
