// The operator's status bar, the caller's status screen with the free space
// or time line, and the protocol menu.
#include <algorithm>
#include <cinttypes>
#include <string>

#include "door/door.h"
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

void Door::sysop() {
  timer();
  win1();
}

void Door::win1() {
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
  const Caller& who = caller();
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

void Door::online() {
  status_screen();
  protocol_menu();
}

void Door::status_screen() {
  colour(red);
  show("\n\r                             VESKALIN Version 1.5\n\r");
  colour(white);
  show("                        BETA Version February 13, 1994\n\r");
  colour(blue);
  show("                    Linux edition by the VESKALIN developers\n\r");
  if (caller().secure() >= static_cast<std::uint16_t>(settings_.config().exempt)) {
    colour(yellow);
    show("                             ** EXEMPT ACCOUNT **\n\r");
  } else {
    show("\n\r");
  }
  colour(white);
  show("Your Status:\n\r\n\r");

  const user_totals& totals = account_.totals();
  const user_rec& user = account_.record();
  status_row(console_, strprintf("Files Uploaded   - %d", totals.f_up),
             strprintf("'K' Uploaded   - %u K", totals.k_up),
             strprintf("Credit Points - %d\n\r", user.credit));
  status_row(console_, strprintf("Files Downloaded - %d", totals.f_down),
             strprintf("'K' Downloaded - %u K", totals.k_down),
             strprintf("Earned Points - %d\n\r\n\r", user.down));

  free_check();
  colour(yellow);
  if (settings_.direction() == Direction::download) {
    show(strprintf("                (You have %d Minutes Left with %" PRIu64 "K Available)\n\r\n\r",
                   time_.left(), max_k));
  } else {
    show(strprintf("              (There is %" PRIu64
                   "K Available in the UPLOAD Directory)\n\r\n\r",
                   dest_free));
  }
}

void Door::protocol_menu() {
  // The menu reads the table again, each offered slot at its offset.
  std::string table = files_.read_file(settings_.protocol_file()).value_or(std::string());
  for (int slot = 0; slot < static_cast<int>(protocol_count); ++slot) {
    char key = settings_.protocol_key(slot);
    if (key == ' ' || key == '\0') continue;
    profig = slot_record(table, slot);
    if (profig.pname.size() > 10) profig.pname.resize(10);
    colour(white);
    show(strprintf("     %c.  %s   %s\n\r", key, profig.pname.c_str(), profig.desc.c_str()));
  }
  show("\n\r    Select Your Protocol?           <!> to QUIT\n\r");

  int chosen = -1;
  while (chosen < 0) {
    const std::uint8_t typed = i_module();
    if (typed == '!' || (time_.left() < 1 && settings_.config().port != 0)) {
      if (typed != '!') {
        show("\n\r             Time's Up!!!!!\n\r");
      }
      close_out();
    }
    char key = to_upper(static_cast<char>(typed));
    if (key == ' ' || key == '\0') continue;
    for (int slot = 0; slot < static_cast<int>(protocol_count) && chosen < 0; ++slot) {
      if (settings_.protocol_key(slot) == key) chosen = slot;
    }
  }
  profig = slot_record(table, chosen);
}

void Door::free_check() {
  // The upload drive is the letter that begins up_dir, in either case;
  // without a drive letter, the free space is that of the directory's own
  // file system.
  std::string where = field_path(settings_.config().up_dir);
  bool drive = where.size() >= 2 && where[1] == ':' &&
               ((where[0] >= 'A' && where[0] <= 'Z') || (where[0] >= 'a' && where[0] <= 'z'));
  if (drive) where = std::string(1, to_upper(where[0])) + ":\\";
  if (where.empty()) where = files_.current_directory();
  dfree = files_.free_space(where).value_or(0);
  // 64-bit: the 32-bit product of clusters and cluster size wraps once a
  // drive has 4 GB free, and a wrapped figure refuses uploads to a drive
  // that is not full.
  dest_free = dfree / 1000;
  const std::int32_t baud = caller().baud();
  std::uint64_t rate = baud > 0 ? static_cast<std::uint64_t>(baud) : 2400;
  // A caller with no time left can fetch nothing (a negative count of
  // minutes would wrap to an enormous figure).
  std::uint64_t minutes = static_cast<std::uint64_t>(std::max(time_.left(), 0));
  max_k = ((rate / 12) * minutes * 60) / 1000;
}

}  // namespace vk
