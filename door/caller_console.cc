#include "door/caller_console.h"

#include "formats/text.h"
#include "platform/hang_up.h"

namespace vk {

namespace {
// The key wait sleeps at most this long between looks at the clock, so a
// minute change is seen within a second and the idle wait costs no CPU.
constexpr int poll_ms = 1000;
// What the key wait holds while no key has come; a byte of this value from
// the caller is passed over.
constexpr std::uint8_t no_key = 0xFF;
}  // namespace

void CallerConsole::set_terminal(const Terminal& terminal) {
  if (terminal.charset != terminal_.charset) caller_keys_ = CallerKeys(terminal.charset);
  terminal_ = terminal;
}

void CallerConsole::colour(int bright, int foreground, int background) {
  prefix_ = strprintf("\x1b[%dm\x1b[%dm\x1b[%dm", bright, foreground, background);
}

void CallerConsole::show(std::string_view text) {
  if (terminal_.colour_codes && !prefix_.empty()) {
    prefix_colours();
    for (char c : prefix_) to_caller(static_cast<std::uint8_t>(c));
  }
  for (char c : text) {
    if (c == '\0') break;
    screen_.putch(static_cast<std::uint8_t>(c));
    to_caller(static_cast<std::uint8_t>(c));
  }
  // The line goes out whole, before whatever the door does next (a pause,
  // a hang-up).
  if (terminal_.link) terminal_.link->flush();
  screen_.refresh();
}

void CallerConsole::reset_colour() {
  if (!terminal_.colour_codes) return;
  colour(Hue::yellow);
  show("");
}

void CallerConsole::echo(std::string_view bytes) {
  for (char c : bytes) {
    screen_.putch(static_cast<std::uint8_t>(c));
    to_caller(static_cast<std::uint8_t>(c));
  }
  screen_.refresh();
}

void CallerConsole::echo_key(std::uint8_t key) {
  if (!last_key_local_) screen_.putch(key);
  to_caller(key);
  screen_.refresh();
}

void CallerConsole::local_out(std::string_view text) {
  screen_.cputs(text);
  screen_.refresh();
}

void CallerConsole::to_caller(std::uint8_t byte) {
  if (!terminal_.link) return;
  std::string bytes;
  put_caller_byte(terminal_.charset, byte, &bytes);
  terminal_.link->send(bytes);
}

void CallerConsole::prefix_colours() {
  const std::string& p = prefix_;
  if (p.size() < 2 || p[0] != '\x1b' || p[1] != '[') return;
  for (std::size_t i = 2; i < p.size(); ++i) {
    if (p[i] != 'm') continue;
    char kind = p[i - 2];
    char d = p[i - 1];
    if (d < '0' || d > '9') continue;
    int digit = d - '0';
    if (kind == '3') {
      if (digit > 7) continue;  // no such colour; the table has eight
      fore_ = colors_[digit];
      screen_.textcolor(fore_);
    } else if (kind == '4') {
      if (digit > 7) continue;
      back_ = (colors_[digit] - 8) & 7;  // the dark colour of the same hue
      screen_.textbackground(back_);
    } else {
      if (digit == 0 && fore_ >= 8) fore_ -= 8;
      if (digit == 1 && fore_ < 8) fore_ += 8;
      screen_.textcolor(fore_);
    }
  }
}

bool CallerConsole::local_key(int* key) {
  *key = -1;
  if (keyboard_ended_) return false;
  if (screen_.key_waiting()) {
    int k = screen_.read_key();
    if (k < 0) {
      keyboard_ended_ = true;
      return false;
    }
    *key = k;
    return true;
  }
  // A keyboard that cannot be waited on and has nothing queued will never
  // give a key.
  if (screen_.wait_fd() < 0) {
    keyboard_ended_ = true;
    return false;
  }
  return true;
}

std::uint8_t CallerConsole::wait_key() {
  time_.update(terminal_.count);
  last_key_local_ = false;
  // A drop file can report a caller on the line while no serial port is
  // set up: there is no port to poll, so the keys come from the local
  // keyboard as for a caller at the console.
  if (!terminal_.keys_from_line) return local_wait();
  // Time used up as the wait begins: no key can be accepted any more, so
  // the wait ends the visit instead of returning "no key" for ever.
  if (time_.left() <= 0) {
    show("\n\r             Time's Up!!!!!\n\r");
    ending_.end_visit(Ending::Why::time_up);
  }
  return caller_wait();
}

std::uint8_t CallerConsole::local_wait() {
  const int keyboard_fd = keyboard_ended_ ? -1 : screen_.wait_fd();
  for (;;) {
    time_.update(terminal_.count);
    int key;
    // The end of the local keyboard's input (standard input closed) is
    // taken as ESC: no key can come any more, and waiting would hang. A
    // hang-up signal ends the visit here as a lost carrier does a caller's.
    if (!local_key(&key)) ending_.end_visit(Ending::Why::keyboard_ended);
    if (hang_up_signal()) ending_.end_visit(Ending::Why::hang_up_signal);
    if (key < 0) {
      clock_.wait_for_input({keyboard_fd}, poll_ms);
      continue;
    }
    last_key_local_ = true;
    if (key == 0) continue;  // an extended key: its scan code follows
    return take_local_key(key);
  }
}

std::uint8_t CallerConsole::caller_wait() {
  Link* link = terminal_.link;
  int keyboard_fd = keyboard_ended_ ? -1 : screen_.wait_fd();
  // The idle count: changes of the clock's minute since the wait began.
  int i_min = clock_.now().minute;
  int c_min = 0;
  std::uint8_t key = no_key;
  while (key == no_key && time_.left() > 0) {
    time_.update(terminal_.count);
    int minute = clock_.now().minute;
    if (minute != i_min) {
      ++c_min;
      i_min = minute;
      if (c_min == 3) {
        show("\n\rHey!!  Where are you ???\n\r");
        show("\a\a\a");
      }
    }
    LinkStatus status = link ? link->status() : LinkStatus{};
    if (!status.carrier) {
      local_out("CARRIER LOST\n\r");
      ending_.end_visit(Ending::Why::carrier_lost);
    }
    if (c_min >= 4) ending_.end_visit(Ending::Why::idle);
    if (time_.left() < 1) ending_.end_visit(Ending::Why::time_up);
    if (status.data_ready) {
      int b = link->receive();
      if (b >= 0) {
        // A byte that ends no key (part of an arrow key's sequence, of a
        // UTF-8 character) is passed over, as is 0xFF, the "no key" value.
        int got = caller_keys_.take(static_cast<std::uint8_t>(b));
        if (got >= 0) key = static_cast<std::uint8_t>(got);
        continue;
      }
    }
    int local;
    if (local_key(&local) && local >= 0) {
      key = take_local_key(local);
      continue;
    }
    if (keyboard_ended_) keyboard_fd = -1;
    clock_.wait_for_input({link ? link->wait_fd() : -1, keyboard_fd}, poll_ms);
  }
  return key;
}

std::uint8_t CallerConsole::take_local_key(int key) {
  screen_.putch(static_cast<std::uint8_t>(key));
  screen_.refresh();
  last_key_local_ = true;
  if (key == key::Esc) ending_.end_visit(Ending::Why::local_escape);
  return static_cast<std::uint8_t>(key);
}

std::uint8_t CallerConsole::decision(std::string_view keys) {
  for (;;) {
    std::uint8_t key = wait_key();
    if (key != 0 && keys.find(static_cast<char>(key)) != std::string_view::npos) return key;
  }
}

bool CallerConsole::carrier() const {
  return terminal_.link != nullptr && terminal_.link->status().carrier;
}

CallerConsole::Terminal caller_terminal(const Settings& settings, const Caller& caller,
                                        Link* link) {
  CallerConsole::Terminal terminal;
  const config_rec& config = settings.config();
  terminal.link = config.port != 0 ? link : nullptr;
  terminal.charset = settings.charset();
  terminal.colour_codes = caller.ansi();
  // A drop file can report a caller on the line while no serial port is
  // set up: there is no port to poll, so the keys come from the local
  // keyboard as for a caller at the console.
  terminal.keys_from_line = caller.baud() != 0 && config.port != 0;
  terminal.count = VisitTime::count_for(config.port, config.bbs_type);
  return terminal;
}

}  // namespace vk
