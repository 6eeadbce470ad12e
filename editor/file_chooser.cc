/*
 * Lets the operator pick one file name by its ending. choose() sets the extension and label, then
 * runs the search, the drawing and the key loop in that order; they share the name list and the
 * selected index through members, so each relies on the step before it. With no name or one, no
 * key is read.
 */
#include "editor/file_chooser.h"

#include <algorithm>
#include <string>

namespace vk {

FileChooser::FileChooser(ToolScreen& screen, FieldEditor& editor, FileSystem& fs, Clock& clock,
                         int max_names)
    : screen_(screen), ed_(editor), fs_(fs), clock_(clock), max_names_(max_names) {}

void FileChooser::find_config() {
  avail_name_.clear();
  for (const FoundFile& f : fs_.find("*" + extn_)) {
    // Names past the limit are dropped without notice, and the count shown is that of the names
    // kept.
    if (static_cast<int>(avail_name_.size()) >= max_names_) break;
    avail_name_.push_back(f.name);
  }
  if (avail_name_.empty()) {
    screen_.console().clrscr();
    screen_.put_at(26, 12, "Control File Not Found");
    screen_.console().refresh();
    clock_.sleep_seconds(2);
    ed_.set_last_key(KeyCode::none);
  }
}

void FileChooser::recall_config() {
  screen_.console().clrscr();
  // The screen is already cleared here, so the not-found message goes as well, and draw_name() is
  // reached only with names to index.
  if (avail_name_.size() <= 1) return;
  screen_.colours(colour::white, screen_.console().textbackground());
  screen_.put_at(5, 2, label_);
  draw_name(selected_cfg_);
}

void FileChooser::draw_name(int shown) {
  // Every name is padded to the longest one (at least the DOS twelve), so
  // that a shorter name covers a longer one and the count keeps its place:
  // at 44, unless a name longer than twelve pushes it to the right.
  std::size_t width = 12;
  for (const std::string& n : avail_name_) width = std::max(width, n.size());
  std::string name = avail_name_[static_cast<std::size_t>(shown)];
  name.resize(width, ' ');
  screen_.colours(colour::yellow, colour::blue);
  screen_.put_at(30, 2, name);
  const int count_x = std::max(44, 30 + static_cast<int>(width) + 2);
  screen_.colours(colour::white, colour::black);
  // The trailing blanks wipe what is left over when the count gets shorter, as from (10 of 10) to
  // (1 of 10).
  screen_.put_at(
      count_x, 2,
      "(" + std::to_string(shown + 1) + " of " + std::to_string(avail_name_.size()) + ")   ");
}

void FileChooser::select_config() {
  const int count = static_cast<int>(avail_name_.size());
  if (count <= 1) return;
  int shown = selected_cfg_;  // `key_roll`
  for (;;) {
    bool extended = false;
    const int k = screen_.read_code(&extended);
    // Stored before the test below, so the key that ends the loop is the one left behind.
    ed_.set_last_key(key_code(k));
    if (extended ? (k == key::F1 || k == key::F2 || k == key::F3 || k == key::PgUp ||
                    k == key::PgDn || k == 0)
                 : (k == key::Esc || k == key::Enter))
      break;
    shown = shown + 1 < count ? shown + 1 : 0;
    draw_name(shown);
  }
  selected_cfg_ = shown;
  screen_.colours(colour::white, colour::black);
}

std::string FileChooser::choose(std::string_view extension, std::string_view chooser_label,
                                std::string_view default_name) {
  // An index kept from a longer earlier list could lie past the end of this one.
  selected_cfg_ = 0;
  extn_ = extension;
  label_ = chooser_label;
  find_config();
  recall_config();
  select_config();
  if (avail_name_.empty()) return std::string(default_name);
  return avail_name_[static_cast<std::size_t>(selected_cfg_)];
}

}  // namespace vk
