// The file editor: a FILES.DIL record found by any part of its name in the
// directories of the control file, its uploader and price edited, and the
// record written back in its place, or marked deleted. FILES.BBS is never
// touched.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/bytes.h"
#include "formats/control_file.h"
#include "formats/file_rec.h"
#include "formats/text.h"
#include "veskedit/veskedit.h"

namespace vk {

void FileEditor::edit_file() {
  ed.buffer().clear(250);
  ed.set_last_key(KeyCode::none);
  frame("VESKALIN File Editor", 14, " ESC to Abort   F1 to Save & Exit   F2 to DELETE");

  const bool file_found = file_search();
  dil_bytes_.clear();
  if (file_found) {
    const file_rec before = dfile;
    recall_file();
    int field = 1;
    ed.set_last_key(KeyCode::none);
    for (;;) {
      if (field == 1)
        text_field(11, 40, dfile.up_name);
      else
        number_field(13, dfile.point);
      const KeyCode how = ed.last_key();
      if (how == KeyCode::esc) break;
      if (how == KeyCode::f1 || how == KeyCode::f2) {
        bool remove = false;
        if (how == KeyCode::f2) {
          screen.colours(colour::white, colour::black);
          screen.put_at(25, 16, "Delete this file? (Y/N) ");
          const int k = answer();
          remove = k == 'Y' || k == 'y';
        }
        write_file_rec(before, remove);
        break;
      }
      // There are two fields: PgUp, like every other key, leads from the
      // second to the first, and from the first it leads to the first.
      field = how == KeyCode::pgup || field == 2 ? 1 : 2;
    }
  }
  ed.set_last_key(KeyCode::esc);
}

bool FileEditor::file_search() {
  for (;;) {
    std::string typed;
    if (!search_field("Enter name or portion of file name to edit (NO EXTENSION!)", typed))
      return false;
    target = to_upper(typed.substr(0, typed.find_first_of(" .\r\n")));
    const std::optional<std::string> list = list_.read();
    if (!list) return false;
    for (const control_line& line : read_control_file(*list)) {
      source_path = line.path;
      dil_path = source_path + "\\FILES.DIL";
      std::optional<std::string> bytes = fs_.read_file(dil_path);
      if (!bytes) continue;  // no database in this directory
      dil_bytes_ = std::move(*bytes);
      next_file_ = 0;
      while (search_data()) {
        screen.put_at(5, 4, std::string(57, ' '));
        screen.put_at(5, 4,
                      "   Is it " + shown(source_path) + "\\" + shown(dfile.fname) + " ?  (Y/N)");
        const int k = answer();
        if (k == 'Y' || k == 'y') return true;
        if (k == key::Esc) return false;
      }
    }
    screen.put_at(5, 4, "File not found, ESC to Abort, any key for another  ");
    if (answer() == key::Esc) return false;
  }
}

bool FileEditor::search_data() {
  const std::optional<std::uint64_t> found = find_file_rec(
      dil_bytes_, next_file_, [&](std::string_view fname) { return icontains(fname, target); });
  if (!found) {
    e_file = 0;
    return false;
  }
  e_file = *found;
  next_file_ = e_file + file_rec_size;
  dfile = decode_file_rec(std::string_view(dil_bytes_).substr(e_file, file_rec_size));
  return true;
}

void FileEditor::recall_file() {
  screen.colours(colour::white, colour::black);
  screen.put_at(3, 8, "FILE NAME");
  screen.put_at(3, 10, "UPLOADED By");
  screen.put_at(3, 12, "FILE POINTS Required to download");
  show_text(9, 40, dfile.fname);
  show_text(11, 40, dfile.up_name);
  show_number(13, dfile.point);
}

// As for a user record: read again under a lock on the record (a node
// adding an upload to this FILES.DIL holds the whole file), the changed
// fields written into the bytes as they lie, nothing outside the record
// written. A record that no longer holds the file shown (the database was
// purged or rebuilt meanwhile) is not written at all.
void FileEditor::write_file_rec(const file_rec& before, bool remove) {
  std::unique_ptr<File> file = fs_.open_locked(dil_path, OpenMode::update, e_file, file_rec_size);
  if (!file) {
    complain("FILES.DIL cannot be written: the record was NOT saved, any key  ");
    return;
  }
  write_back(*file, "FILES.DIL", e_file, file_rec_size, 9, before.fname, [&](std::string& bytes) {
    if (dfile.up_name != before.up_name) put_text(bytes, 9, 40, dfile.up_name);
    move_number(bytes, 49, before.point, dfile.point, true);
    if (remove) bytes[0] = '\0';
  });
}

}  // namespace vk
