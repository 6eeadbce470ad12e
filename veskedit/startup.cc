// VESKEDIT's start-up (the choice of the configuration and control files,
// the configuration's BBS type), its menu, and what its screens share: the
// frame, the questions, the search field and the value fields.
#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "editor/dos_output.h"
#include "formats/bytes.h"
#include "formats/text.h"
#include "veskedit/veskedit.h"

namespace vk {

namespace {
constexpr int max_names = 10;
}

Veskedit::Veskedit(Console& console, FileSystem& fs, Clock& clock)
    : con_(console),
      fs_(fs),
      clock_(clock),
      screen_(console),
      ed_(screen_, EditorRules::record),
      chooser_(screen_, ed_, fs, clock, max_names),
      list_(console, clock, fs) {}

const std::string& Veskedit::farewell() const {
  return farewell_.empty() ? list_.farewell() : farewell_;
}

int Veskedit::run() {
  ed_.reset();

  const std::string config_file =
      chooser_.choose(".CFG", "Selected Config   File ->", "VESKALIN.CFG");
  list_.choose(chooser_.choose(".CTL", "Selected Ctl File      ->", "DF.CTL"));  // `dir_file`

  std::unique_ptr<File> cfg = fs_.open(config_file, OpenMode::read);
  if (!cfg) {
    con_.window(1, 1, Screen::width, Screen::height);
    con_.clrscr();
    con_.cputs("\n\r\n\r" + std::string(27, ' ') + "NO CONFIGURATION FILE !!!!!!\n\r");
    con_.refresh();
    farewell_ = "NO CONFIGURATION FILE !!!!!! (" + config_file + ")";
    clock_.sleep_seconds(3);
    return 0;
  }
  config_ = decode_config_rec(cfg->read(config_rec_size));
  cfg.reset();

  menu();
  screen_.leave();
  return 0;
}

// The key that closed the last chooser is the first the loop looks at, so
// F1 or PgDn there (their second codes are ';' and 'Q') ends the program
// before the menu is shown. A key that sends a zero prefix is read here as
// two keys, one per pass.
void Veskedit::menu() {
  auto quits = [](KeyCode k) {
    return k == key_code(';') || k == key_code('Q') || k == key_code('q');
  };
  while (!quits(ed_.last_key()) && !list_.missing()) {
    screen_.draw_frame("Version 1.5", 26, "VESKALIN Utility Editor", 0, "", 0, "");
    screen_.put_at(28, 9, "1.  Edit USER Records");
    screen_.put_at(28, 11, "2.  Edit FILE Records");
    screen_.put_at(28, 13, "3.  Purge and Delete DUPS");
    screen_.put_at(32, 14, "& DELETED File Records");
    screen_.put_at(28, 16, "Q.   Quit");
    screen_.put_at(33, 18, "Selection?  ");
    con_.refresh();
    const int k = con_.read_key();
    if (k < 0) return;  // the keyboard has ended: nothing more can be asked
    const int typed = k & 0xFF;
    ed_.set_last_key(key_code(typed));
    if (typed >= ' ') con_.putch(static_cast<std::uint8_t>(typed));
    switch (typed) {
      case '1':
        UserEditor(screen_, ed_, fs_, clock_, config_.bbs_type).edit_user();
        break;
      case '2':
        FileEditor(screen_, ed_, fs_, clock_, list_).edit_file();
        break;
      case '3':
        if (std::optional<std::string> list = list_.read())
          Purge(screen_, ed_, fs_, clock_).roll_dups(*list);
        break;
      default:
        break;
    }
  }
}

void RecordScreen::frame(std::string_view title, int help_x, std::string_view help) {
  screen.draw_frame("Version 1.5", 26, title, help_x, help, 0, "");
}

int RecordScreen::answer() {
  int k = screen.read_key();
  if (k == 0) return 0x100 | screen.read_key();
  if (k >= ' ') con_.putch(static_cast<std::uint8_t>(k));
  return k;
}

void RecordScreen::complain(std::string_view text) {
  screen.colours(colour::white, colour::black);
  screen.put_at(5, 4, std::string(57, ' '));
  screen.put_at(5, 4, text);
  answer();
}

std::optional<std::string> ControlList::read() {
  std::optional<std::string> list = fs_.read_file(dir_file_);
  if (list) return list;
  farewell_ = "File Directory LIST file not found.... (" + dir_file_ + ")";
  print_and_wait(con_, clock_, " File Directory LIST file not found....\n", 3);
  missing_ = true;
  return std::nullopt;
}

bool RecordScreen::search_field(std::string_view prompt, std::string& typed) {
  screen.colours(colour::white, colour::black);
  screen.put_at(5, 2, prompt);
  screen.put_at(5, 3, std::string(41, ' '));
  screen.use_colours(colour::yellow, colour::red);
  ed.draw_field(5, 3, 25, "");
  const FieldExit left = ed.edit_entry();
  typed = left.typed;
  screen.use_colours(colour::white, colour::black);
  screen.colours(colour::white, colour::black);
  return !(left.by_command && left.key == KeyCode::esc);
}

// A field typed full moves on as after Enter: its last character is text,
// even where its code is a command key's (';' is F1's, 'I' PgUp's).
std::string RecordScreen::edit_at(int y, int width, std::string_view text) {
  screen.use_colours(colour::white, colour::blue);
  ed.draw_field(5, y, width, text);
  FieldExit left = ed.edit_entry();
  if (left.ended_full) ed.set_last_key(KeyCode::enter);
  return std::move(left.typed);
}

void RecordScreen::text_field(int y, int width, std::string& value) {
  const std::string typed = edit_at(y, width, value);
  if (!typed.empty() && ed.last_key() != KeyCode::esc && ed.last_key() != KeyCode::f1) {
    value = typed;
    show_text(y, width, value);
  }
}

void RecordScreen::number_field(int y, std::int16_t& value) {
  const std::string typed = edit_at(y, 5, std::to_string(value));
  if (!typed.empty() && ed.last_key() != KeyCode::esc) {
    const std::int32_t number = decimal_reading(typed);
    if (number >= 0 && number < 32000) value = static_cast<std::int16_t>(number);
  }
  show_number(y, value);
}

void RecordScreen::show_text(int y, int width, std::string_view text) {
  const KeyCode left_with = ed.last_key();
  screen.colours(colour::white, colour::black);
  screen.put_at(5, y, std::string(static_cast<std::size_t>(width) + 1, ' '));
  screen.use_colours(colour::white, colour::black);
  ed.draw_field(5, y, width, text);
  ed.set_last_key(left_with);  // drawing resets it
}

std::string RecordScreen::shown(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < ' ') c = ' ';
  return out;
}

// A number is shown whole, a negative one (a total above 32767) with its
// sign, even where the field of five would cut it.
void RecordScreen::show_number(int y, std::int16_t value) {
  screen.colours(colour::white, colour::black);
  screen.put_at(5, y, std::string(7, ' '));
  screen.put_at(5, y, std::to_string(value));
}

void RecordScreen::write_back(File& file, std::string_view what, std::uint64_t at, std::size_t size,
                              std::size_t name_width, std::string_view name,
                              const std::function<void(std::string&)>& change) {
  std::string bytes;
  if (file.seek(at)) bytes = file.read(size);
  const std::string_view held = std::string_view(bytes).substr(0, name_width);
  if (bytes.size() != size || held.substr(0, held.find('\0')) != name) {
    file.unlock(at, size);
    complain(std::string(what) + " has changed: the record was NOT saved, any key  ");
    return;
  }
  change(bytes);
  const bool written = file.seek(at) && file.write(bytes);
  file.unlock(at, size);
  if (!written)
    complain(std::string(what) + " cannot be written: the record was NOT saved, any key  ");
}

void move_number(std::string& bytes, std::size_t offset, int was, int now, bool is_signed) {
  if (now == was) return;
  if (is_signed) {
    const int value = std::clamp(get_i16(bytes, offset) + (now - was),
                                 int{std::numeric_limits<std::int16_t>::min()},
                                 int{std::numeric_limits<std::int16_t>::max()});
    put_i16(bytes, offset, static_cast<std::int16_t>(value));
  } else {
    const int value = std::clamp(get_u16(bytes, offset) + (now - was), 0,
                                 int{std::numeric_limits<std::uint16_t>::max()});
    put_u16(bytes, offset, static_cast<std::uint16_t>(value));
  }
}

}  // namespace vk
