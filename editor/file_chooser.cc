#include "editor/file_chooser.h"

#include <algorithm>
#include <string>

namespace vk {

FileChooser::FileChooser(FieldEditor& editor, FileSystem& fs, Clock& clock, int max_names)
    : ed_(editor), fs_(fs), clock_(clock), max_names_(max_names) {}

void FileChooser::find_config() {
  avail_name.clear();
  avail_cfg = 0;
  for (const FoundFile& f : fs_.find("*" + extn)) {
    if (avail_cfg >= max_names_) break;
    avail_name.push_back(f.name);
    ++avail_cfg;
  }
  if (avail_cfg == 0) {
    ed_.con.clrscr();
    ed_.put_at(26, 12, "Control File Not Found");
    ed_.con.refresh();
    clock_.sleep_seconds(2);
    ed_.key_type = 0;
  }
}

void FileChooser::recall_config() {
  ed_.con.clrscr();
  if (avail_cfg <= 1) return;
  ed_.colours(colour::white, ed_.con.textbackground());
  ed_.put_at(5, 2, label);
  // The choice starts at the selected name (the first): the editor's
  // key_roll may still hold a number from the choice before, of a longer
  // list.
  ed_.key_roll = selected_cfg;
  draw_name();
}

void FileChooser::draw_name() {
  // Every name is padded to the longest one (at least the DOS twelve), so
  // that a shorter name covers a longer one and the count keeps its place:
  // at 44, unless a name longer than twelve pushes it to the right.
  std::size_t width = 12;
  for (const std::string& n : avail_name) width = std::max(width, n.size());
  std::string name = avail_name[ed_.key_roll];
  name.resize(width, ' ');
  ed_.colours(colour::yellow, colour::blue);
  ed_.put_at(30, 2, name);
  const int count_x = std::max(44, 30 + static_cast<int>(width) + 2);
  ed_.colours(colour::white, colour::black);
  ed_.put_at(count_x, 2,
             "(" + std::to_string(ed_.key_roll + 1) + " of " + std::to_string(avail_cfg) + ")   ");
}

void FileChooser::select_config() {
  if (avail_cfg <= 1) return;
  ed_.key_type = 0;
  ed_.key_roll = selected_cfg;
  for (;;) {
    bool extended = false;
    ed_.key_type = ed_.read_code(&extended);
    const int k = ed_.key_type;
    if (extended ? (k == key::F1 || k == key::F2 || k == key::F3 || k == key::PgUp ||
                    k == key::PgDn || k == 0)
                 : (k == key::Esc || k == key::Enter))
      break;
    ed_.key_roll = ed_.key_roll + 1 < avail_cfg ? ed_.key_roll + 1 : 0;
    draw_name();
  }
  selected_cfg = ed_.key_roll;
  ed_.colours(colour::white, colour::black);
}

std::string FileChooser::choose(std::string_view extension, std::string_view chooser_label,
                                std::string_view default_name) {
  avail_cfg = 0;
  selected_cfg = 0;
  extn = extension;
  label = chooser_label;
  find_config();
  recall_config();
  select_config();
  if (avail_cfg == 0) return std::string(default_name);
  return avail_name[selected_cfg];
}

}  // namespace vk
