// The operator's status bar, the caller's status screen with the free space
// or time line, and the protocol menu.
#include "door/status.h"

#include <algorithm>
#include <cinttypes>
#include <string>

#include "formats/protocol_rec.h"
#include "formats/text.h"

namespace vk {

namespace {

// `text` filled with blanks to `width`; a longer text is left as it is.
std::string filled(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// A row of the caller's status: the files in cyan and the kilobytes in
// magenta, each in its column, then the points in red.
void status_row(CallerConsole& console, const std::string& files, const std::string& kilobytes,
                const std::string& points) {
  console.colour(CallerConsole::Hue::cyan);
  console.show(filled(files, 29));
  console.colour(CallerConsole::Hue::magenta);
  console.show(filled(kilobytes, 27));
  console.colour(CallerConsole::Hue::red);
  console.show(points);
}

protocol_rec slot_record(std::string_view table, int slot) {
  std::size_t at = static_cast<std::size_t>(slot) * protocol_rec_size;
  return decode_protocol_rec(at < table.size() ? table.substr(at, protocol_rec_size)
                                               : std::string_view());
}

}  // namespace

void Status::bar() {
  // The bar takes the last two lines the local screen shows (24 and 25 of
  // the PC screen; 23 and 24 on a terminal of 24 lines), the caller's text
  // the lines above.
  const int bottom = std::clamp(screen_.rows(), 3, Screen::height);
  screen_.window(1, 1, 80, 25);
  screen_.textbackground(0);
  screen_.clrscr();
  screen_.window(1, bottom - 1, 80, bottom);
  screen_.textcolor(0);
  screen_.textbackground(7);
  screen_.clrscr();
  // Each field at its column on the bar's first or second line.
  const Caller& who = account_.caller();
  const user_totals& totals = account_.totals();
  const struct {
    int x, y;
    std::string text;
  } fields[] = {
      {2, 2, who.name()},
      {2, 1, "Level " + std::to_string(who.secure())},
      {21, 2, who.city()},
      {21, 1, "Pts: " + std::to_string(account_.record().credit)},
      {41, 1, "UP : " + std::to_string(totals.f_up)},
      {41, 2, "DN : " + std::to_string(totals.f_down)},
      {52, 1, "UP K : " + std::to_string(totals.k_up)},
      {52, 2, "DN K : " + std::to_string(totals.k_down)},
      {68, 2, "TIME : " + std::to_string(time_.left())},
      {68, 1, "BAUD : " + std::to_string(who.baud())},
  };
  for (const auto& f : fields) {
    screen_.gotoxy(f.x, f.y);
    screen_.cprintf("%s", f.text.c_str());
  }
  screen_.window(1, 1, 80, bottom - 2);
  screen_.textcolor(7);
  screen_.textbackground(0);
  screen_.gotoxy(1, bottom - 2);
  screen_.refresh();
}

void Status::online() {
  status_screen();
  protocol_menu();
}

void Status::status_screen() {
  console_.colour(CallerConsole::Hue::red);
  console_.show("\n\r                             VESKALIN Version 1.5\n\r");
  console_.colour(CallerConsole::Hue::white);
  console_.show("                        BETA Version February 13, 1994\n\r");
  console_.colour(CallerConsole::Hue::blue);
  console_.show("                    Linux edition by the VESKALIN developers\n\r");
  if (account_.caller().secure() >= static_cast<std::uint16_t>(settings_.config().exempt)) {
    console_.colour(CallerConsole::Hue::yellow);
    console_.show("                             ** EXEMPT ACCOUNT **\n\r");
  } else {
    console_.show("\n\r");
  }
  console_.colour(CallerConsole::Hue::white);
  console_.show("Your Status:\n\r\n\r");

  const user_totals& totals = account_.totals();
  const user_rec& user = account_.record();
  status_row(console_, strprintf("Files Uploaded   - %d", totals.f_up),
             strprintf("'K' Uploaded   - %u K", totals.k_up),
             strprintf("Credit Points - %d\n\r", user.credit));
  status_row(console_, strprintf("Files Downloaded - %d", totals.f_down),
             strprintf("'K' Downloaded - %u K", totals.k_down),
             strprintf("Earned Points - %d\n\r\n\r", user.down));

  const Space space = free_check();
  console_.colour(CallerConsole::Hue::yellow);
  if (settings_.direction() == Direction::download) {
    console_.show(strprintf("                (You have %d Minutes Left with %" PRIu64
                            "K Available)\n\r\n\r",
                            time_.left(), space.max_k));
  } else {
    console_.show(strprintf("              (There is %" PRIu64
                            "K Available in the UPLOAD Directory)\n\r\n\r",
                            space.dest_free));
  }
}

void Status::protocol_menu() {
  // The menu reads the table again, each offered slot at its offset.
  std::string table = files_.read_file(settings_.protocol_file()).value_or(std::string());
  for (int slot = 0; slot < static_cast<int>(protocol_count); ++slot) {
    char key = settings_.protocol_key(slot);
    if (key == ' ' || key == '\0') continue;
    chosen_ = slot_record(table, slot);
    if (chosen_.pname.size() > 10) chosen_.pname.resize(10);
    console_.colour(CallerConsole::Hue::white);
    console_.show(
        strprintf("     %c.  %s   %s\n\r", key, chosen_.pname.c_str(), chosen_.desc.c_str()));
  }
  console_.show("\n\r    Select Your Protocol?           <!> to QUIT\n\r");

  int chosen = -1;
  while (chosen < 0) {
    const std::uint8_t typed = console_.wait_key();
    if (typed == '!' || (time_.left() < 1 && settings_.config().port != 0)) {
      if (typed != '!') {
        console_.show("\n\r             Time's Up!!!!!\n\r");
      }
      end_.close_out();
    }
    char key = to_upper(static_cast<char>(typed));
    if (key == ' ' || key == '\0') continue;
    for (int slot = 0; slot < static_cast<int>(protocol_count) && chosen < 0; ++slot) {
      if (settings_.protocol_key(slot) == key) chosen = slot;
    }
  }
  chosen_ = slot_record(table, chosen);
  // The visit names its protocol in at most 9 characters (the log lines).
  if (chosen_.pname.size() > 9) chosen_.pname.resize(9);
}

Status::Space Status::free_check() {
  // The upload drive is the letter that begins up_dir, in either case;
  // without a drive letter, the free space is that of the directory's own
  // file system.
  std::string where = field_path(settings_.config().up_dir);
  bool drive = where.size() >= 2 && where[1] == ':' &&
               ((where[0] >= 'A' && where[0] <= 'Z') || (where[0] >= 'a' && where[0] <= 'z'));
  if (drive) where = std::string(1, to_upper(where[0])) + ":\\";
  if (where.empty()) where = files_.current_directory();
  Space space;
  space.dfree = files_.free_space(where).value_or(0);
  // 64-bit: the 32-bit product of clusters and cluster size wraps once a
  // drive has 4 GB free, and a wrapped figure refuses uploads to a drive
  // that is not full.
  space.dest_free = space.dfree / 1000;
  const std::int32_t baud = account_.caller().baud();
  std::uint64_t rate = baud > 0 ? static_cast<std::uint64_t>(baud) : 2400;
  // A caller with no time left can fetch nothing (a negative count of
  // minutes would wrap to an enormous figure).
  std::uint64_t minutes = static_cast<std::uint64_t>(std::max(time_.left(), 0));
  space.max_k = ((rate / 12) * minutes * 60) / 1000;
  space_ = space;
  return space;
}

}  // namespace vk
