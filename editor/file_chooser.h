// The file chooser of the set-up programs: lists the current directory's
// files whose names end in an extension and, when there is more than one,
// lets the operator step through them on one line of the screen.
//
//   Selected Config   File ->  VESKALIN.CFG  (1 of 3)
//
// Any key steps to the next name (back to the first after the last); F1, F2,
// F3, Esc, PgUp, PgDn, Enter and a zero code end the choice, and that key
// stays in the editor's last_key() for the program to act on. With one name
// that file is used without asking; with none "Control File Not Found" is
// shown for 2 seconds and last_key() becomes none (0).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "editor/field_editor.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace vk {

class FileChooser {
 public:
  // max_names: 20 for VESKFIG, 10 for VESKEDIT.
  // It draws on `screen`; the key that ends the choice is left in `editor`.
  FileChooser(ToolScreen& screen, FieldEditor& editor, FileSystem& fs, Clock& clock, int max_names);

  // The whole choice for one extension (".CFG", ".PRO", ".CTL") under
  // `chooser_label` ("Selected Config   File ->"): finds, draws, lets the
  // operator choose; returns the chosen name, or default_name when none
  // was found.
  std::string choose(std::string_view extension, std::string_view chooser_label,
                     std::string_view default_name);

 private:
  void find_config();
  void recall_config();
  void select_config();
  void draw_name(int shown);  // name number `shown` (from 0) and the count

  ToolScreen& screen_;
  FieldEditor& ed_;
  FileSystem& fs_;
  Clock& clock_;
  int max_names_;
  std::string extn_;                     // `extn`
  std::string label_;                    // `label`
  std::vector<std::string> avail_name_;  // in the order the search returns them
  int selected_cfg_ = 0;                 // `selected_cfg`; `avail_cfg` is avail_name_'s size
};

}  // namespace vk
