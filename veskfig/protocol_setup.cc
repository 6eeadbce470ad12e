// The Protocol Setup screen: lists the 16 entries of the protocol table,
// edits the one chosen by number and writes that entry back on F1.
#include <algorithm>
#include <string>

#include "veskfig/veskfig.h"

namespace vk {

namespace {

constexpr std::string_view log_types[] = {"NONE         ", "DSZLOG      ", "BIMODEM.LOG ",
                                          "FULL DUPLEX "};
constexpr std::string_view no_yes[] = {"NO ", "YES"};
constexpr int proto_last = 8;

bool ends_screen(int key_type) {
  return key_type == key::Esc || key_type == key::F1 || key_type == key::F2;
}

}  // namespace

std::string join_command(const std::array<std::string, command_words>& words) {
  std::string line;
  for (const std::string& word : words) line += word + ' ';
  return line;
}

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

void Veskfig::list_protocols() {
  ed.colours(colour::white, colour::black);
  pro_->seek(0);
  for (int n = 1; n <= static_cast<int>(protocol_count); ++n) {
    const protocol_rec rec = decode_protocol_rec(pro_->read(protocol_rec_size));
    std::string line = std::to_string(n) + ".";
    if (rec.pro_key != 0 && rec.pro_key != ' ') line += " " + rec.pname.substr(0, 20);
    ed.put_at(n <= 8 ? 4 : 42, 1 + (n <= 8 ? n : n - 8), line);
  }
}

void Veskfig::recall_protocol() {
  ed.colours(colour::white, colour::black);
  ed.put_at(2, r_col + 1, "Enable Key");
  ed.put_at(25, r_col + 1, "('-' to clear entry)");
  ed.put_at(2, r_col + 2, "Line Name");
  ed.put_at(2, r_col + 3, "Description");
  ed.put_at(2, r_col + 4, "Upload Commandline");
  ed.put_at(2, r_col + 6, "Download Commandline");
  ed.put_at(2, r_col + 8, "Batch Total");
  ed.put_at(2, r_col + 9, "Log Type");
  ed.put_at(2, r_col + 10, "Allow BLIND Uploads?");
  ed.put_at(2, 21, "     Baud=%1 // COM=%2 // File Name STRING = %3 // File Name LIST = %4");
  ed.put_at(2, 22, "                Upload Directory Path = %5 // Time Left = %6");

  ed.fground = colour::yellow;
  ed.bground = colour::brown;
  ed.draw_field(15, r_col + 1, 1, std::string(1, profig.pro_key == 0 ? ' ' : profig.pro_key));
  ed.draw_field(15, r_col + 2, 40, profig.pname);
  ed.draw_field(15, r_col + 3, 40, profig.desc);
  ed.draw_field(2, r_col + 5, 60, edit_up);
  ed.draw_field(2, r_col + 7, 60, edit_down);
  ed.draw_field(15, r_col + 8, 2, std::to_string(profig.batch));
  ed.draw_field(15, r_col + 9, 13,
                profig.log_type >= 0 && profig.log_type < 4 ? log_types[profig.log_type] : "");
  ed.draw_field(25, r_col + 10, 4,
                profig.blind == 0 || profig.blind == 1 ? no_yes[profig.blind] : "");
}

void Veskfig::enable_key() {
  ed.colours(colour::yellow, colour::brown);
  ed.con.gotoxy(15, r_col + 1);
  ed.con.putch(profig.pro_key == 0 ? ' ' : static_cast<std::uint8_t>(profig.pro_key));
  ed.con.gotoxy(15, r_col + 1);
  int k = ed.read_key();
  const bool extended = k == 0;
  if (extended) k = ed.read_key();
  ed.key_type = k;
  if (extended ? (k == key::F1 || k == key::F2 || k == key::PgUp || k == key::PgDn)
               : (k == key::Enter || k == key::Esc)) {
    // The key stays as it was.
  } else if (!extended && k == '-') {
    profig.pro_key = 0;
    ed.key_type = key::F1;
  } else {
    profig.pro_key = static_cast<char>(k);
    // A typed character is the new key, never a command: ';' or 'Q' is
    // taken as the key, not as F1 or PgDn.
    if (!extended) ed.key_type = key::Enter;
  }
  ed.con.gotoxy(15, r_col + 1);
  ed.con.putch(profig.pro_key == 0 ? ' ' : static_cast<std::uint8_t>(profig.pro_key));
}

void Veskfig::save_entry() {
  profig.p[0] = split_command(edit_down);
  profig.p[1] = split_command(edit_up);
  if (!pro_->seek(e) || !pro_->write(encode(profig))) notice("PROTOCOL FILE NOT WRITTEN !!");
}

void Veskfig::edit_proto() {
  ed.key_roll = 0;
  pro_ = fs_.open(pro_file, OpenMode::update);
  edit_up.assign(249, ' ');
  edit_down.assign(249, ' ');
  ed.last_select = proto_last;
  ed.key_type = 0;
  ed.draw_frame("Version 1.5", 26, "VESKALIN Protocol Setup", 5,
                " ESC to ABORT  F1 to SAVE and EXIT  F2 Basic PGDN/PGUP to change fields", 10,
                "        Any key to toggle field, CARRIAGE RETURN accepts");
  if (!pro_) {
    notice("CAN NOT OPEN " + pro_file);
    ed.key_type = ' ';
    return;
  }
  list_protocols();

  ask_selection();
  const int index = selection - 1;
  ed.select = 1;
  ed.last_select = 6;
  if (!ends_screen(ed.key_type) && index >= 0 && index < static_cast<int>(protocol_count)) {
    e = static_cast<std::uint64_t>(index) * protocol_rec_size;
    pro_->seek(e);
    profig = decode_protocol_rec(pro_->read(protocol_rec_size));
    edit_up = join_command(profig.p[1]);
    edit_down = join_command(profig.p[0]);
    recall_protocol();

    edit_fields();
  }
  pro_.reset();
  ed.key_type = ' ';
}

void Veskfig::ask_selection() {
  ed.key_type = 0;
  ed.keyed_in = 0;
  ed.clear_eline(3);
  while (!ends_screen(ed.key_type) && ed.keyed_in < 2) {
    ed.colours(colour::white, colour::black);
    ed.put_at(2, r_col, "Selection to modify?          ");
    ed.set_field(26, r_col, 2, 2);
    ed.fground = colour::yellow;
    ed.bground = colour::brown;
    ed.colours(ed.fground, ed.bground);
    edit_value();
    selection = FieldEditor::decimal_reading(ed.eline_text());
  }
}

void Veskfig::edit_fields() {
  while (!ends_screen(ed.key_type)) {
    ed.back_on_pgup();
    const int number = ed.select;
    if (!protocol_field(number)) {
      ed.select = 1;
      continue;
    }
    if (ed.key_type != key::Esc && ed.key_type != key::F1)
      ed.select = number == proto_last ? 1 : number + 1;
    if (ed.key_type == key::F1) save_entry();
  }
}

bool Veskfig::protocol_field(int number) {
  auto text = [&](int x, int y, int width, std::string& value) {
    if (edit_at(x, y, width, value)) value = ed.eline_text();
  };
  switch (number) {
    case 1:
      enable_key();
      return true;
    case 2:
      text(15, r_col + 2, 40, profig.pname);
      return true;
    case 3:
      text(15, r_col + 3, 40, profig.desc);
      return true;
    case 4:
      text(2, r_col + 5, 60, edit_up);
      return true;
    case 5:
      text(2, r_col + 7, 60, edit_down);
      return true;
    case 6: {
      // A typed batch is 1 to 10 files; one left as it was is kept, if not
      // below 1.
      std::string batch = std::to_string(profig.batch);
      std::int32_t value = profig.batch;
      if (edit_at(15, r_col + 8, 2, batch))
        value = std::min(FieldEditor::decimal_reading(ed.eline_text()), 10);
      profig.batch = static_cast<std::int16_t>(std::max(value, 1));
      return true;
    }
    case 7:
      toggle_at(15, r_col + 9, 13, log_types, profig.log_type);
      return true;
    case 8:
      toggle_at(25, r_col + 10, 4, no_yes, profig.blind);
      return true;
    default:
      return false;
  }
}

}  // namespace vk
