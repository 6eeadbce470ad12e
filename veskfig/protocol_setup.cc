// The Protocol Setup screen: lists the 16 entries of the protocol table,
// edits the one chosen by number and writes that entry back on F1.
#include <algorithm>
#include <string>

#include "formats/text.h"
#include "veskfig/veskfig.h"

namespace vk {

namespace {

// Indexed by log_type, so the order is part of the file format: the index is stored, not the text.
// recall_protocol tests the range with a literal 4 that must follow this table.
constexpr std::string_view log_types[] = {"NONE         ", "DSZLOG      ", "BIMODEM.LOG ",
                                          "FULL DUPLEX "};
constexpr std::string_view no_yes[] = {"NO ", "YES"};
constexpr int proto_last = 8;

bool ends_screen(KeyCode k) { return k == KeyCode::esc || k == KeyCode::f1 || k == KeyCode::f2; }

}  // namespace

// Puts a blank after each word, empty ones included, so a short command ends in a run of blanks.
// split_command closes such runs, and an empty word between two others is lost: a, empty, b comes
// back as a, b.
std::string join_command(const std::array<std::string, command_words>& words) {
  std::string line;
  for (const std::string& word : words) line += word + ' ';
  return line;
}

// Cuts at runs of blanks. Words past command_words are dropped, a word is cut to command_word_size
// - 1 characters, and unused places stay empty. A leading blank counts: " dsz" gives an empty
// first word and dsz as the second.
std::array<std::string, command_words> split_command(std::string_view text) {
  std::array<std::string, command_words> words;
  std::size_t i = 0;
  for (std::size_t w = 0; w < command_words; ++w) {
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    words[w] = std::string(text.substr(start, std::min(i - start, command_word_size - 1)));
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) break;
  }
  return words;
}

// Makes one seek and then a read per entry, so unused entries must be read too, or the later ones
// would shift. Entries 1 to 8 fill the left column and the rest the right: entry 11 is at column
// 42, row 1 + 3 = 4.
void ProtocolSetup::list_protocols() {
  screen_.colours(colour::white, colour::black);
  pro_->seek(0);
  for (int n = 1; n <= static_cast<int>(protocol_count); ++n) {
    const protocol_rec rec = decode_protocol_rec(pro_->read(protocol_rec_size));
    std::string line = std::to_string(n) + ".";
    if (rec.pro_key != 0 && rec.pro_key != ' ') line += " " + rec.pname.substr(0, 20);
    screen_.put_at(n <= 8 ? 4 : 42, 1 + (n <= 8 ? n : n - 8), line);
  }
}

void ProtocolSetup::recall_protocol() {
  screen_.colours(colour::white, colour::black);
  screen_.put_at(2, r_col + 1, "Enable Key");
  screen_.put_at(25, r_col + 1, "('-' to clear entry)");
  screen_.put_at(2, r_col + 2, "Line Name");
  screen_.put_at(2, r_col + 3, "Description");
  screen_.put_at(2, r_col + 4, "Upload Commandline");
  screen_.put_at(2, r_col + 6, "Download Commandline");
  screen_.put_at(2, r_col + 8, "Batch Total");
  screen_.put_at(2, r_col + 9, "Log Type");
  screen_.put_at(2, r_col + 10, "Allow BLIND Uploads?");
  screen_.put_at(2, 21, "     Baud=%1 // COM=%2 // File Name STRING = %3 // File Name LIST = %4");
  screen_.put_at(2, 22, "                Upload Directory Path = %5 // Time Left = %6");

  screen_.use_colours(colour::yellow, colour::brown);
  ed_.draw_field(15, r_col + 1, 1, std::string(1, profig_.pro_key == 0 ? ' ' : profig_.pro_key));
  ed_.draw_field(15, r_col + 2, 40, profig_.pname);
  ed_.draw_field(15, r_col + 3, 40, profig_.desc);
  ed_.draw_field(2, r_col + 5, 60, edit_up_);
  ed_.draw_field(2, r_col + 7, 60, edit_down_);
  ed_.draw_field(15, r_col + 8, 2, std::to_string(profig_.batch));
  ed_.draw_field(15, r_col + 9, 13,
                 profig_.log_type >= 0 && profig_.log_type < 4 ? log_types[profig_.log_type] : "");
  ed_.draw_field(25, r_col + 10, 4,
                 profig_.blind == 0 || profig_.blind == 1 ? no_yes[profig_.blind] : "");
}

// Reads the key directly, not through the field editor, since a single character is the whole
// value. The last key it leaves behind steers edit_fields.
void ProtocolSetup::enable_key() {
  Console& con = screen_.console();
  screen_.colours(colour::yellow, colour::brown);
  con.gotoxy(15, r_col + 1);
  con.putch(profig_.pro_key == 0 ? ' ' : static_cast<std::uint8_t>(profig_.pro_key));
  con.gotoxy(15, r_col + 1);
  int k = screen_.read_key();
  const bool extended = k == 0;
  if (extended) k = screen_.read_key();
  ed_.set_last_key(key_code(k));
  if (extended ? (k == key::F1 || k == key::F2 || k == key::PgUp || k == key::PgDn)
               : (k == key::Enter || k == key::Esc)) {
    // The key stays as it was.
  } else if (!extended && k == '-') {
    profig_.pro_key = 0;
    // Clearing acts like F1: edit_fields then saves the entry, now with key 0, and the screen
    // ends.
    ed_.set_last_key(KeyCode::f1);
  } else {
    profig_.pro_key = static_cast<char>(k);
    // A typed character is the new key, never a command: ';' or 'Q' is
    // taken as the key, not as F1 or PgDn.
    if (!extended) ed_.set_last_key(KeyCode::enter);
  }
  con.gotoxy(15, r_col + 1);
  con.putch(profig_.pro_key == 0 ? ' ' : static_cast<std::uint8_t>(profig_.pro_key));
}

// Splits the lines in the order edit_proto joined them: p[0] is the download command, p[1] the
// upload. The seek to e_, the entry's byte offset, is needed again because reading the record
// moved the position past it.
void ProtocolSetup::save_entry() {
  profig_.p[0] = split_command(edit_down_);
  profig_.p[1] = split_command(edit_up_);
  if (!pro_->seek(e_) || !pro_->write(encode(profig_)))
    fields_.notice("PROTOCOL FILE NOT WRITTEN !!");
}

// The file stays open in pro_ from the listing to the end of editing, and save_entry writes
// through it. Both ways out leave blank as the last key: BasicSetup::edit_config, for one, acts on
// the key it is entered with and would end at once on Esc, F1 or F2.
void ProtocolSetup::edit_proto(const std::string& pro_file) {
  pro_ = fs_.open(pro_file, OpenMode::update);
  edit_up_.assign(249, ' ');
  edit_down_.assign(249, ' ');
  ed_.set_last_key(KeyCode::none);
  screen_.draw_frame("Version 1.5", 26, "VESKALIN Protocol Setup", 5,
                     " ESC to ABORT  F1 to SAVE and EXIT  F2 Basic PGDN/PGUP to change fields", 10,
                     "        Any key to toggle field, CARRIAGE RETURN accepts");
  if (!pro_) {
    fields_.notice("CAN NOT OPEN " + pro_file);
    ed_.set_last_key(KeyCode::blank);
    return;
  }
  list_protocols();

  const int index = ask_selection() - 1;
  if (!ends_screen(ed_.last_key()) && index >= 0 && index < static_cast<int>(protocol_count)) {
    // Records are of equal size and follow one another: entry 3 has index 2 and starts at 2 *
    // protocol_rec_size.
    e_ = static_cast<std::uint64_t>(index) * protocol_rec_size;
    pro_->seek(e_);
    profig_ = decode_protocol_rec(pro_->read(protocol_rec_size));
    edit_up_ = join_command(profig_.p[1]);
    edit_down_ = join_command(profig_.p[0]);
    recall_protocol();

    edit_fields();
  }
  pro_.reset();
  ed_.set_last_key(KeyCode::blank);
}

// Asks again until two keys have been counted or Esc, F1 or F2 is pressed. After one of those
// three the number returned is no answer, so the caller must look at the last key before using it.
int ProtocolSetup::ask_selection() {
  int selection = 0;
  int keys = 0;  // counted in the answer
  ed_.set_last_key(KeyCode::none);
  ed_.buffer().clear(3);
  do {
    screen_.colours(colour::white, colour::black);
    screen_.put_at(2, r_col, "Selection to modify?          ");
    ed_.set_field(26, r_col, 2, 2);
    screen_.use_colours(colour::yellow, colour::brown);
    screen_.colours(colour::yellow, colour::brown);
    keys = fields_.edit_value().keys_counted;
    selection = decimal_reading(ed_.buffer().text());
  } while (!ends_screen(ed_.last_key()) && keys < 2);
  return selection;
}

void ProtocolSetup::edit_fields() {
  // PgUp from the first field wraps to the sixth, the batch.
  FieldLoop loop(6);
  while (!ends_screen(ed_.last_key())) {
    loop.step_back_on(ed_.last_key());
    const int number = loop.field();
    if (!protocol_field(number)) {
      loop.go_to(1);
      continue;
    }
    if (ed_.last_key() != KeyCode::esc && ed_.last_key() != KeyCode::f1)
      loop.go_to(number == proto_last ? 1 : number + 1);
    // F1 alone writes. Esc and F2 drop the changes held in profig_ and the two edit lines, which
    // edit_proto loads afresh for the next entry chosen.
    if (ed_.last_key() == KeyCode::f1) save_entry();
  }
}

bool ProtocolSetup::protocol_field(int number) {
  auto text = [&](int x, int y, int width, std::string& value) {
    if (fields_.edit_at(x, y, width, value)) value = ed_.buffer().text();
  };
  switch (number) {
    case 1:
      enable_key();
      return true;
    case 2:
      text(15, r_col + 2, 40, profig_.pname);
      return true;
    case 3:
      text(15, r_col + 3, 40, profig_.desc);
      return true;
    case 4:
      text(2, r_col + 5, 60, edit_up_);
      return true;
    case 5:
      text(2, r_col + 7, 60, edit_down_);
      return true;
    case 6: {
      // A typed batch is 1 to 10 files; one left as it was is kept, if not
      // below 1.
      std::string batch = std::to_string(profig_.batch);
      // Typing 25 gives 10 and typing 0 gives 1. An untouched 50 is kept, as the upper limit
      // applies to typed values alone, while an untouched 0 becomes 1.
      std::int32_t value = profig_.batch;
      if (fields_.edit_at(15, r_col + 8, 2, batch))
        value = std::min(decimal_reading(ed_.buffer().text()), 10);
      profig_.batch = static_cast<std::int16_t>(std::max(value, 1));
      return true;
    }
    case 7:
      fields_.toggle_at(15, r_col + 9, 13, log_types, profig_.log_type);
      return true;
    case 8:
      fields_.toggle_at(25, r_col + 10, 4, no_yes, profig_.blind);
      return true;
    default:
      return false;
  }
}

}  // namespace vk
