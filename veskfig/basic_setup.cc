// The Basic Setup screen: every field of the configuration record but the
// two reserved ones, edited on the working copy `config1`; the warning when
// the BBS type changes.
#include <string>

#include "formats/text.h"
#include "veskfig/veskfig.h"

namespace vk {

namespace {

struct BasicField {
  int label_x, label_y;
  std::string_view label;
  int x, y;   // where the value stands
  int edit;   // width it is edited with
  int shown;  // width it is drawn with when the screen is built
  // The member of the record it edits: a text, or a 16-bit number typed or
  // toggled. Field 9 edits the 32-bit min_k.
  std::string config_rec::*text = nullptr;
  std::int16_t config_rec::*number = nullptr;
};

// Field 13's label line, which carries field 14's label too.
constexpr std::string_view pay_label =
    "PAY POINTS (GIVEN TO THE UPLOADER)          Upload Time Payback X  ";

// By field number (index 0 unused): the order PgDn visits them.
constexpr BasicField basic_fields[] = {
    {},
    {5, 1, "DON'T WANT CFG", 45, 1, 30, 20, &config_rec::dontwant},
    {5, 2, "BBS EXIT FILE TYPE", 45, 2, 12, 12, {}, &config_rec::bbs_type},
    {5, 3, "UPLOAD DIRECTORY  (EX. D:\\NEW)", 45, 3, 30, 30, &config_rec::up_dir},
    {5, 4, "UPLOAD LOG  (EX. C:\\BBS\\UPLOADS.LOG)", 45, 4, 30, 30, &config_rec::upload_log},
    {5, 5, "DOWNLOAD LOG  (EX. C:\\BBS\\DOWN.LOG)", 45, 5, 30, 30, &config_rec::down_log},
    {5, 6, "SYSTEM/BBS LOG  (EX. C:\\BBS\\SYSTEM.LOG)", 45, 6, 30, 30, &config_rec::system_log},
    {5, 7, "DSZ LOG PATH    (EX. C:\\BBS\\DSZ.LOG)", 45, 7, 30, 30, &config_rec::dlog},
    {5, 8, "COM PORT (1-4)", 45, 8, 2, 1, {}, &config_rec::port},
    {5, 9, "MINIMUM UPLOAD PARTITION SPACE (IN 'K')", 45, 9, 6, 6},
    {5, 10, "NEW USER POINTS (DEFAULT)", 45, 10, 3, 3, {}, &config_rec::new_point},
    {5, 11, "POINTS GIVEN FOR UPLOAD (DEFAULT)", 45, 11, 3, 3, {}, &config_rec::pay_up},
    {5, 12, "UPLOAD POINTS (ASSIGNED NEW FILE)", 45, 12, 3, 3, {}, &config_rec::file_point},
    {5, 13, pay_label, 45, 13, 3, 3, {}, &config_rec::pay_down},
    {0, 0, "", 71, 13, 2, 3, {}, &config_rec::pay_time},  // shares the label line of field 13
    {5, 15, "EXEMPT Security Level (0-NONE)", 45, 15, 3, 3, {}, &config_rec::exempt},
    {5, 16, "ADD COUNTER ([000])", 45, 16, 4, 4, {}, &config_rec::count_mode},
    {5, 17, "ADD +++++ (for MNM)", 45, 17, 4, 4, {}, &config_rec::date_mode},
    {5, 18, "ENABLE TAPE FETCH", 45, 18, 25, 26, {}, &config_rec::tape_enable_mode},
    {5, 19, "TAPE COMMAND STRING", 5, 20, 70, 70, &config_rec::tape_command},
};
constexpr int basic_last = 19;

constexpr std::string_view bbs_types[] = {"EXITINFO.BBS", "DORINFO.DEF "};
constexpr std::string_view paybacks[] = {"0", "1", "2"};
constexpr std::string_view no_yes[] = {"NO ", "YES"};
constexpr std::string_view tape_modes[] = {"NOT USED                 ", "ENABLE AFTER EACH REQUEST",
                                           "ENABLE PRIOR TO TRANSFER "};

std::span<const std::string_view> toggle_values(int number) {
  switch (number) {
    case 2:
      return bbs_types;
    case 14:
      return paybacks;
    case 18:
      return tape_modes;
    default:
      return no_yes;
  }
}

bool left_to_stay(KeyCode k) { return k == KeyCode::esc || k == KeyCode::f1; }

// A toggle's text; a value outside the table is drawn as blanks.
std::string_view toggle_text(int number, int value) {
  std::span<const std::string_view> values = toggle_values(number);
  return value >= 0 && value < static_cast<int>(values.size()) ? values[value] : "";
}

// The fields whose value is stepped through toggle_values, not typed.
bool is_toggle(int number) { return number == 2 || number == 14 || (number >= 16 && number <= 18); }

// A field's value as the screen shows it.
std::string basic_shown(const config_rec& c, int number) {
  const BasicField& f = basic_fields[number];
  if (f.text) return c.*f.text;
  if (!f.number) return std::to_string(c.min_k);
  const std::int16_t value = c.*f.number;
  return is_toggle(number) ? std::string(toggle_text(number, value)) : std::to_string(value);
}

void draw_value(ToolScreen& screen, FieldEditor& ed, const BasicField& f, std::string_view text,
                int width) {
  screen.use_colours(colour::yellow, colour::brown);
  ed.draw_field(f.x, f.y, width, text);
}

}  // namespace

void BasicSetup::recall_basic(const config_rec& config1) {
  for (int n = 1; n <= basic_last; ++n)
    draw_value(screen_, ed_, basic_fields[n], basic_shown(config1, n), basic_fields[n].shown);
}

KeyCode BasicSetup::edit_config(config_rec& config1, const config_rec& config) {
  // The key that brought us here is acted on first (drawing resets it).
  const KeyCode entered_with = ed_.last_key();
  draw_basic(config1);
  ed_.set_last_key(entered_with);
  FieldLoop loop(basic_last);
  auto left = [&] {
    const KeyCode k = ed_.last_key();
    return k == KeyCode::esc || k == KeyCode::f1 || k == KeyCode::f2;
  };
  while (!left()) {
    loop.step_back_on(ed_.last_key());
    const int number = loop.field();
    if (!basic_field(number, loop, config1, config) || left_to_stay(ed_.last_key())) continue;
    if (number == basic_last)
      loop.go_to(1);
    else if ((number == 13 || number == 15) && ed_.last_key() == KeyCode::pgup)
      ;  // PgUp from these goes back two fields
    else
      loop.go_to(number + 1);
  }
  return ed_.last_key();
}

void BasicSetup::draw_basic(const config_rec& config1) {
  screen_.draw_frame("Version 1.5", 30, "VESKALIN Basic Setup", 3,
                     " ESC to ABORT  F1 to SAVE and EXIT  F2 Protocols PGDN/PGUP to change fields",
                     10, "        Any key to toggle field, CARRIAGE RETURN accepts");
  for (int n = 1; n <= basic_last; ++n)
    if (!basic_fields[n].label.empty())
      screen_.put_at(basic_fields[n].label_x, basic_fields[n].label_y, basic_fields[n].label);
  screen_.put_at(8, 14, " WHEN HIS FILE IS DOWNLOADED)");
  screen_.put_at(5, 21, "%1=String after |,  %2=Restore destination  ");
  screen_.put_at(5, 22, "%3=File name to restore, %4=Restore file name and path, %5=List File");
  recall_basic(config1);
}

bool BasicSetup::basic_field(int number, FieldLoop& loop, config_rec& config1,
                             const config_rec& config) {
  if (number < 1 || number > basic_last) {
    loop.go_to(1);
    return false;
  }
  const BasicField& f = basic_fields[number];
  if (number == 19 && config1.tape_enable_mode == 0) {
    // The tape command is passed over while tape fetch is not used.
    // Passed over backwards, the field before it is next, so that the step
    // back does not wrap round onto this field again.
    if (ed_.last_key() != KeyCode::pgup) return true;
    loop.go_to(basic_last - 1);
    ed_.set_last_key(KeyCode::none);
    return false;
  }
  if (number == 2)
    bbs_type_field(config1, config);
  else if (f.text)
    text_field(number, config1.*f.text);
  else if (!f.number)
    number_field(number, f.edit, config1.min_k);
  else if (is_toggle(number))
    basic_toggle(number, config1.*f.number);
  else
    short_field(number, f.edit, config1.*f.number);
  return true;
}

void BasicSetup::text_field(int number, std::string& value) {
  const BasicField& f = basic_fields[number];
  if (number == 1 && (value.empty() || value[0] == ' ' || value[0] == '\r')) value.clear();
  const bool changed = fields_.edit_at(f.x, f.y, f.edit, value);
  ed_.buffer().upcase();
  if (!changed) return;
  if (number == 1) ed_.buffer().strip();
  value = ed_.buffer().text();
}

void BasicSetup::number_field(int number, int width, std::int32_t& value) {
  const BasicField& f = basic_fields[number];
  if (fields_.edit_at(f.x, f.y, width, std::to_string(value)))
    value = decimal_reading(ed_.buffer().text());
  else
    ed_.load_field(width, std::to_string(value));
}

void BasicSetup::short_field(int number, int width, std::int16_t& value) {
  std::int32_t wide = value;
  number_field(number, width, wide);
  value = static_cast<std::int16_t>(static_cast<std::uint16_t>(wide));
}

void BasicSetup::basic_toggle(int number, std::int16_t& value) {
  const BasicField& f = basic_fields[number];
  fields_.toggle_at(f.x, f.y, f.edit, toggle_values(number), value, number == 2);
}

void BasicSetup::bbs_type_field(config_rec& config1, const config_rec& config) {
  basic_toggle(2, config1.bbs_type);
  if (config1.bbs_type == config.bbs_type) return;
  if (!fs_.open("USERS.DIL", OpenMode::update)) return;
  const KeyCode left_with = ed_.last_key();
  change_bbs_type(config1, config);
  ed_.set_last_key(left_with);
  if (config1.bbs_type == config.bbs_type) {
    const BasicField& f = basic_fields[2];
    draw_value(screen_, ed_, f, toggle_text(2, config1.bbs_type), f.edit);
    ed_.set_last_key(left_with);
  }
}

void BasicSetup::change_bbs_type(config_rec& config1, const config_rec& config) {
  const Screen saved = screen_.console().save();
  const Pane pane = screen_.pane();

  screen_.set_pane(Pane(20, 5, 60, 20, colour::white, colour::red));
  screen_.clear_pane();
  screen_.put_at(15, 2, "!! WARNING !!");
  screen_.put_at(2, 4, "Changing this function will alter");
  screen_.put_at(2, 5, "VESKALIN's User file format.");
  screen_.put_at(2, 7, "The door can not be used with the user ");
  screen_.put_at(2, 8, "file in it's current format if you keep");
  screen_.put_at(2, 9, "your current BBS TYPE selection.       ");
  screen_.put_at(2, 11, "USERS.DIL will be renamed to USERS.BAK ");
  screen_.colours(colour::yellow, colour::red);
  screen_.put_at(7, 13, "<1> Keep NEW Selection            ");
  screen_.put_at(7, 14, "<2> Keep PREVIOUS Selection       ");
  screen_.put_at(2, 16, "SELECTION?  ");

  int k = screen_.read_key();
  if (k == 0) {
    screen_.read_key();  // an extended key is one answer, not two
  } else if (k >= ' ') {
    screen_.console().putch(static_cast<std::uint8_t>(k));  // the answer is echoed
  }
  if (k == '1') {
    // The old records are kept in USERS.BAK (an older back-up is replaced).
    // Should the rename fail, the user file is still in the old layout, so
    // the previous type is kept with it.
    if (!fs_.rename("USERS.DIL", "USERS.BAK", true)) {
      config1.bbs_type = config.bbs_type;
      screen_.put_at(2, 16, "USERS.DIL NOT RENAMED: TYPE KEPT");
      screen_.console().refresh();
      clock_.sleep_seconds(2);
    }
  } else {
    config1.bbs_type = config.bbs_type;
  }

  screen_.console().restore(saved);
  screen_.set_pane(pane);
}

}  // namespace vk
