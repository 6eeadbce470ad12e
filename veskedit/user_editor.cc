// The user editor: a caller found in USERS.DIL by any part of the name,
// the name, credit, reward points and (BBS type 1) transfer totals edited,
// and the record written back in its place.
#include <string>

#include "formats/bytes.h"
#include "formats/text.h"
#include "veskedit/veskedit.h"

namespace vk {

namespace {

// A record's name as its bytes hold it: up to the first NUL, or all 40.
std::string_view raw_name(std::string_view record) {
  std::string_view n = record.substr(0, 40);
  return n.substr(0, n.find('\0'));
}

}  // namespace

void UserEditor::edit_user() {
  ed.buffer().clear(250);
  ed.set_last_key(KeyCode::none);
  frame("VESKALIN User Editor", 24, " ESC to Abort   F1 to Save & Exit");
  diluser = fs_.open("USERS.DIL", OpenMode::update);
  if (!diluser) {
    complain("USERS.DIL cannot be opened: nothing changed, any key  ");
    ed.set_last_key(KeyCode::esc);
    return;
  }
  const bool confirmed = find_user();
  users_.clear();
  if (confirmed) edit_user_fields();
  diluser.reset();
  ed.set_last_key(KeyCode::esc);
}

bool UserEditor::find_user() {
  for (;;) {
    std::string typed;
    if (!search_field("Enter name or portion of name to edit          ", typed)) return false;
    name = to_upper(typed);
    diluser->seek(0);
    users_ = diluser->read(diluser->size());
    next_user_ = 0;
    int k = 0;
    while (get_user()) {
      screen.put_at(5, 4, std::string(57, ' '));
      screen.put_at(5, 4, "   Is it  " + shown(user.name) + " ?  (Y/N)");
      k = answer();
      if (k == 'Y' || k == 'y' || k == key::Esc) break;
    }
    if (k == key::Esc) return false;
    if (user_found) return true;
    screen.put_at(5, 4, "User not found, ESC to Abort, any key for another  ");
    if (answer() == key::Esc) return false;
  }
}

void UserEditor::edit_user_fields() {
  const user_entry before{user, add_on};
  recall_user();
  const int last = bbs_type_ == 1 ? 7 : 3;
  // PgUp from the first field wraps to the third, whatever the last.
  FieldLoop loop(3);
  ed.set_last_key(KeyCode::none);
  for (;;) {
    loop.step_back_on(ed.last_key());
    user_field(loop.field());
    if (ed.last_key() == KeyCode::esc) break;
    if (ed.last_key() == KeyCode::f1) {
      write_user(before);
      break;
    }
    loop.go_to(loop.field() >= last ? 1 : loop.field() + 1);
  }
}

void UserEditor::user_field(int number) {
  // A total is edited as the signed number the screen shows it as.
  auto total = [&](int y, std::uint16_t& value) {
    std::int16_t edited = static_cast<std::int16_t>(value);
    number_field(y, edited);
    value = static_cast<std::uint16_t>(edited);
  };
  switch (number) {
    case 1:
      text_field(9, 40, user.name);
      break;
    case 2:
      number_field(11, user.credit);
      break;
    case 3:
      number_field(13, user.down);
      break;
    case 4:
      total(15, add_on.f_up);
      break;
    case 5:
      total(17, add_on.k_up);
      break;
    case 6:
      total(19, add_on.f_down);
      break;
    default:
      total(21, add_on.k_down);
      break;
  }
}

bool UserEditor::get_user() {
  const std::size_t size = user_record_size(bbs_type_);
  while (next_user_ + size <= users_.size()) {
    e_user = next_user_;
    next_user_ += size;
    const std::string_view record = std::string_view(users_).substr(e_user, size);
    if (!icontains(raw_name(record), name)) continue;
    user = decode_user_rec(record);
    add_on =
        size > user_rec_size ? decode_user_totals(record.substr(user_rec_size)) : user_totals{};
    user_found = true;
    return true;
  }
  user_found = false;
  return false;
}

void UserEditor::recall_user() {
  screen.colours(colour::white, colour::black);
  screen.put_at(3, 8, "USER NAME");
  screen.put_at(3, 10, "USER CREDIT Points");
  screen.put_at(3, 12, "DOWNLOAD REWARD Points (does not affect totals)");
  show_text(9, 40, user.name);
  show_number(11, user.credit);
  show_number(13, user.down);
  if (bbs_type_ != 1) return;
  screen.colours(colour::white, colour::black);
  screen.put_at(3, 14, "FILES UPLOADED");
  screen.put_at(3, 16, "AMOUNT UPLOADED (in 'K')");
  screen.put_at(3, 18, "FILES DOWNLOADED");
  screen.put_at(3, 20, "AMOUNT DOWNLOADED (in 'K')");
  show_number(15, static_cast<std::int16_t>(add_on.f_up));
  show_number(17, static_cast<std::int16_t>(add_on.k_up));
  show_number(19, static_cast<std::int16_t>(add_on.f_down));
  show_number(21, static_cast<std::int16_t>(add_on.k_down));
}

// The record is read again under the lock a node's booking takes on it, and
// only what the sysop changed is written into those bytes: a node that
// booked against the caller while the record was on the screen keeps its
// booking (a number the sysop changed moves by the sysop's change from what
// was shown, as if the edit had been made at once), the name and every
// byte the screen does not show stay as they lie, and nothing outside the
// record is written. A record that no longer holds the caller shown (the
// user file was replaced meanwhile) is not written at all.
void UserEditor::write_user(const user_entry& before) {
  const std::size_t size = user_record_size(bbs_type_);
  if (!diluser->lock(e_user, size)) {
    complain("USERS.DIL cannot be locked: the record was NOT saved, any key  ");
    return;
  }
  write_back(*diluser, "USERS.DIL", e_user, size, 40, before.user.name, [&](std::string& bytes) {
    if (user.name != before.user.name) put_text(bytes, 0, 40, user.name);
    move_number(bytes, 40, before.user.credit, user.credit, true);
    move_number(bytes, 42, before.user.down, user.down, true);
    if (size == user_rec_size) return;
    move_number(bytes, 44, before.totals.k_up, add_on.k_up, false);
    move_number(bytes, 46, before.totals.k_down, add_on.k_down, false);
    move_number(bytes, 48, before.totals.f_up, add_on.f_up, false);
    move_number(bytes, 50, before.totals.f_down, add_on.f_down, false);
  });
}

}  // namespace vk
