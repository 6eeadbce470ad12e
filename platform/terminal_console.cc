/*
 * Runs an 80-column PC text screen on a real terminal through ncurses. Output goes from the cell
 * model through a cell-by-cell comparison in refresh() to curses; input goes from curses through
 * decode_key() into a queue of bytes that read_key() empties one at a time. The curses screen, its
 * input stream and the replaced signal handlers are file-level state, since exit and signal
 * handlers have no object to work from. That state is why a second open() is turned away while one
 * screen is active.
 */
#include "platform/terminal_console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <cstdlib>

// Both must stand before curses.h: the first declares the wide-character calls, the second stops
// curses from defining macros such as refresh() that would rewrite the methods of the same name.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

#include "formats/cp437.h"
#include "platform/transcript_console.h"

namespace vk {
namespace {

// The one terminal in curses mode, for the exit and signal paths.
SCREEN* active_screen = nullptr;
FILE* active_input = nullptr;

constexpr int fatal_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                 SIGBUS, SIGFPE,  SIGILL, SIGABRT};
struct sigaction previous[sizeof fatal_signals / sizeof fatal_signals[0]];
bool installed[sizeof fatal_signals / sizeof fatal_signals[0]];

// Clearing the pointer makes a repeated call do nothing, so the destructor, the exit hook and a
// signal may each come here. The SCREEN is not freed; whoever frees it must copy the pointer
// first.
void leave_curses() {
  if (active_screen) {
    endwin();
    active_screen = nullptr;
  }
}

std::size_t signal_index(int sig) {
  for (std::size_t i = 0; i < sizeof fatal_signals / sizeof fatal_signals[0]; ++i)
    if (fatal_signals[i] == sig) return i;
  return 0;
}

// Puts the terminal back, then lets the signal do what it would have done:
// the handler that was there before (a sanitizer's, say) or the default.
void on_fatal_signal(int sig, siginfo_t* info, void* context) {
  leave_curses();
  const struct sigaction& prev = previous[signal_index(sig)];
  // The flag tells which of the two handler fields is the valid one.
  if (prev.sa_flags & SA_SIGINFO) {
    if (prev.sa_sigaction) {
      prev.sa_sigaction(sig, info, context);
      return;
    }
  } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
    prev.sa_handler(sig);
    return;
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  // The signal is blocked while its handler runs, so this one stays pending and takes its default
  // action once the handler returns.
  raise(sig);
}

void install_signal_handlers() {
  for (std::size_t i = 0; i < sizeof fatal_signals / sizeof fatal_signals[0]; ++i) {
    installed[i] = false;
    struct sigaction old {};
    if (sigaction(fatal_signals[i], nullptr, &old) != 0) continue;
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) continue;  // stays ignored
    struct sigaction sa {};
    sa.sa_sigaction = on_fatal_signal;
    // Keeps the alternate stack if the earlier handler asked for one, as a handler for stack
    // overflow cannot run without it.
    sa.sa_flags = SA_SIGINFO | (old.sa_flags & SA_ONSTACK);
    sigemptyset(&sa.sa_mask);
    if (sigaction(fatal_signals[i], &sa, &previous[i]) == 0) installed[i] = true;
  }
}

void remove_signal_handlers() {
  for (std::size_t i = 0; i < sizeof fatal_signals / sizeof fatal_signals[0]; ++i)
    if (installed[i]) {
      sigaction(fatal_signals[i], &previous[i], nullptr);
      installed[i] = false;
    }
}

// PC colour numbers in the order of the terminal's eight basic colours.
constexpr short pc_to_curses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
bool sixteen_colours = false;

// Pair 0 belongs to curses, so numbering starts at 1. Bright yellow (14) on blue (1) is 1 + 14 * 8
// + 1 = 114 with sixteen colours, and 1 + 6 * 8 + 1 = 50 with eight, where refresh() adds bold for
// the brightness.
short pair_of(int fg, int bg) {
  if (sixteen_colours) return static_cast<short>(1 + fg * 8 + bg);
  return static_cast<short>(1 + (fg & 7) * 8 + bg);
}

void set_up_colours() {
  if (!has_colors() || start_color() == ERR) return;
  // The highest pair is 1 + 15 * 8 + 7 = 128, so at least 129 pairs are needed, counting pair 0.
  sixteen_colours = COLORS >= 16 && COLOR_PAIRS > 128;
  const int fgs = sixteen_colours ? 16 : 8;
  for (int fg = 0; fg < fgs; ++fg)
    for (int bg = 0; bg < 8; ++bg) {
      short f = static_cast<short>(pc_to_curses[fg & 7] + (fg >= 8 ? 8 : 0));
      init_pair(pair_of(fg, bg), f, pc_to_curses[bg]);
    }
}

bool utf8_locale() {
  const char* cs = nl_langinfo(CODESET);
  return cs && (strcmp(cs, "UTF-8") == 0 || strcmp(cs, "utf8") == 0);
}

}  // namespace

TerminalConsole::TerminalConsole(int key_fd, int rows) : key_fd_(key_fd), rows_(rows) {}

std::unique_ptr<TerminalConsole> TerminalConsole::open(std::string* error, int key_fd,
                                                       int min_rows) {
  std::string ignored;
  if (!error) error = &ignored;
  if (active_screen) {
    *error = "The local screen is already in use";
    return nullptr;
  }
  if (!isatty(1)) {
    *error = "Standard output is not a terminal";
    return nullptr;
  }
  // Only the character type: numbers keep printing the C way.
  setlocale(LC_CTYPE, "");
  // Line drawing needs a UTF-8 locale. If this one is missing too, the locale stays as it was and
  // decode_key() takes high codes as plain bytes.
  if (!utf8_locale()) setlocale(LC_CTYPE, "C.UTF-8");

  // A duplicate, so that closing the stream leaves the caller's descriptor open, and the caller
  // may close its own at once.
  int in_fd = fcntl(key_fd, F_DUPFD_CLOEXEC, 0);
  FILE* in = in_fd >= 0 ? fdopen(in_fd, "r") : nullptr;
  if (!in) {
    if (in_fd >= 0) close(in_fd);
    *error = "Cannot read the local keyboard";
    return nullptr;
  }
  static bool exit_hook = false;
  if (!exit_hook) {
    exit_hook = true;
    std::atexit(leave_curses);
  }
  // Must come before newterm(), as ncurses takes SIGINT and SIGTERM for itself when it finds them
  // at their default.
  install_signal_handlers();
  set_escdelay(25);
  SCREEN* scr = newterm(nullptr, stdout, in);
  if (!scr) {
    remove_signal_handlers();
    fclose(in);
    *error = "Cannot use this terminal (is TERM set?)";
    return nullptr;
  }
  set_term(scr);
  active_screen = scr;
  active_input = in;
  // The size is known only once curses has started, so a refusal here has to undo everything done
  // so far.
  if (LINES < min_rows || COLS < Screen::width) {
    std::string size = std::to_string(COLS) + "x" + std::to_string(LINES);
    leave_curses();
    delscreen(scr);
    fclose(in);
    active_input = nullptr;
    remove_signal_handlers();
    *error = "The screen must be at least 80x" + std::to_string(min_rows) + " (this one is " +
             size + ")";
    return nullptr;
  }
  cbreak();
  noecho();
  // Lets Enter arrive as carriage return (13), the code a PC keyboard gives, not as a newline.
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  // Each update drawn whole, with no look for a waiting key (a poll) every
  // few lines on the way.
  typeahead(-1);
  set_up_colours();
  std::unique_ptr<TerminalConsole> con(
      new TerminalConsole(fileno(in), LINES < Screen::height ? LINES : Screen::height));
  con->refresh();
  return con;
}

// Curses mode ends before the screen is freed, and the screen is freed before its input stream is
// closed. If a signal has already left curses mode, the pointer is null and only the stream and
// handlers remain to be dealt with.
TerminalConsole::~TerminalConsole() {
  SCREEN* scr = active_screen;
  leave_curses();
  if (scr) delscreen(scr);
  if (active_input) fclose(active_input);
  active_input = nullptr;
  remove_signal_handlers();
}

void TerminalConsole::refresh() {
  if (!active_screen) return;
  const Screen& s = screen();
  for (int y = 1; y <= rows_; ++y)
    for (int x = 1; x <= Screen::width; ++x) {
      // Model positions count from 1: with 80 columns, row 2, column 3 is cell 82.
      const std::size_t i = static_cast<std::size_t>((y - 1) * Screen::width + (x - 1));
      const Cell& c = s.cells[i];
      // On the first pass shown_ says nothing about the real terminal, so every cell is drawn.
      if (!first_ && c == shown_.cells[i]) continue;
      wchar_t text[2] = {static_cast<wchar_t>(cp437_unicode[c.ch]), 0};
      attr_t attr = (!sixteen_colours && c.fg >= 8) ? A_BOLD : A_NORMAL;
      cchar_t cc;
      setcchar(&cc, text, attr, has_colors() ? pair_of(c.fg, c.bg) : 0, nullptr);
      mvwadd_wch(stdscr, y - 1, x - 1, &cc);
    }
  shown_ = s;
  first_ = false;
  wmove(stdscr, s.win_top + s.cur_y - 2, s.win_left + s.cur_x - 2);
  wrefresh(stdscr);
}

void TerminalConsole::written(std::uint8_t ch) {
  if (ch == '\n') refresh();
}

void TerminalConsole::bell() { beep(); }

std::string TerminalConsole::decode_key(bool function_key, unsigned code) {
  // Extended keys are two bytes, a zero and then the scan code: F1 gives 0, 59 and F10 gives 0,
  // 68.
  auto ext = [](int scan) { return std::string{'\0', static_cast<char>(scan)}; };
  if (function_key) {
    if (code >= static_cast<unsigned>(KEY_F(1)) && code <= static_cast<unsigned>(KEY_F(10)))
      return ext(59 + static_cast<int>(code - KEY_F(1)));
    switch (code) {
      case KEY_HOME:
      case KEY_A1:
        return ext(key::Home);
      case KEY_UP:
        return ext(key::Up);
      case KEY_PPAGE:
      case KEY_A3:
        return ext(key::PgUp);
      case KEY_LEFT:
        return ext(key::Left);
      case KEY_RIGHT:
        return ext(key::Right);
      case KEY_END:
      case KEY_C1:
        return ext(key::End);
      case KEY_DOWN:
        return ext(key::Down);
      case KEY_NPAGE:
      case KEY_C3:
        return ext(key::PgDn);
      case KEY_IC:
        return ext(82);
      case KEY_DC:
        return ext(83);
      case KEY_BACKSPACE:
        return std::string(1, '\b');
      case KEY_ENTER:
        return std::string(1, '\r');
      default:
        return {};  // a key the PC keyboard does not have
    }
  }
  // Many terminals send DEL for the Backspace key.
  if (code == 127) return std::string(1, '\b');
  if (code < 128) return std::string(1, static_cast<char>(code));
  if (!utf8_locale()) return code < 256 ? std::string(1, static_cast<char>(code)) : std::string();
  int b = cp437_from_unicode(static_cast<char32_t>(code));
  return b < 0 ? std::string() : std::string(1, static_cast<char>(b));
}

// Draws first, so the user sees the current screen before a wait. Without wait, ERR means no key
// is there; with it, that input has ended or failed.
bool TerminalConsole::fetch(bool wait) {
  if (!active_screen) return false;
  refresh();
  nodelay(stdscr, wait ? FALSE : TRUE);
  for (;;) {
    wint_t wc = 0;
    int r = wget_wch(stdscr, &wc);
    if (r == ERR) return false;
    std::string bytes = decode_key(r == KEY_CODE_YES, static_cast<unsigned>(wc));
    if (bytes.empty()) continue;  // an ignored key: look at the next one
    // The cast keeps bytes from 128 up positive, apart from the -1 read_key() returns on failure.
    for (char b : bytes) pending_.push_back(static_cast<unsigned char>(b));
    return true;
  }
}

// A key found here stays queued for read_key(). The second byte of an extended key counts as
// waiting too.
bool TerminalConsole::key_waiting() { return !pending_.empty() || fetch(false); }

int TerminalConsole::read_key() {
  if (pending_.empty() && !fetch(true)) return -1;
  int k = pending_.front();
  pending_.pop_front();
  return k;
}

std::unique_ptr<Console> open_local_console(bool stdin_is_link, std::string* error, int min_rows) {
  if (isatty(1)) {
    int key_fd = 0;
    if (stdin_is_link) {
      // Keys from the terminal itself, never from the caller's link.
      key_fd = ::open("/dev/tty", O_RDONLY | O_CLOEXEC);
      // With no controlling terminal, keys come from an input that is at its end, so the link's
      // bytes are still never taken as keys.
      if (key_fd < 0) key_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    // A failure here is returned as null with the error set; the transcript console is not tried
    // instead.
    std::unique_ptr<TerminalConsole> con = TerminalConsole::open(error, key_fd, min_rows);
    if (key_fd != 0) ::close(key_fd);
    return con;
  }
  int key_fd = (stdin_is_link || isatty(0)) ? -1 : 0;
  return std::make_unique<TranscriptConsole>(1, key_fd);
}

}  // namespace vk
