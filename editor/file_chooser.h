// The file chooser of the set-up programs: lists the current directory's
// files whose names end in an extension and, when there is more than one,
// lets the operator step through them on one line of the screen.
//
//   Selected Config   File ->  VESKALIN.CFG  (1 of 3)
//
// Any key steps to the next name (back to the first after the last); F1, F2,
// F3, Esc, PgUp, PgDn, Enter and a zero code end the choice, and that key
// stays in the editor's `key_type` for the program to act on. With one name
// that file is used without asking; with none "Control File Not Found" is
// shown for 2 seconds and `key_type` becomes 0.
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
  FileChooser(FieldEditor& editor, FileSystem& fs, Clock& clock, int max_names);

  std::string extn;                     // ".CFG", ".PRO", ".CTL"
  std::string label;                    // "Selected Config   File ->"
  std::vector<std::string> avail_name;  // in the order the search returns them
  int avail_cfg = 0;
  int selected_cfg = 0;

  void find_config();
  void recall_config();
  void select_config();

  // The whole choice for one extension: resets the counts, finds, draws,
  // selects; returns the chosen name, or default_name when none was found.
  std::string choose(std::string_view extension, std::string_view chooser_label,
                     std::string_view default_name);

 private:
  void draw_name();
  FieldEditor& ed_;
  FileSystem& fs_;
  Clock& clock_;
  int max_names_;
};

}  // namespace vk
