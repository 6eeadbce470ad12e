// The caller console: every line goes to the local screen and to the caller,
// every key comes from the caller or the local keyboard, and the key wait
// watches the carrier, the caller's time and the caller's inactivity.
#include "door/door.h"
#include "platform/hang_up.h"

namespace vk {

namespace {
// The key wait sleeps at most this long between looks at the clock, so a
// minute change is seen within a second and the idle wait costs no CPU.
constexpr int poll_ms = 1000;
}  // namespace

void Door::colour(int bright, int foreground, int background) {
  aline = strprintf("\x1b[%dm\x1b[%dm\x1b[%dm", bright, foreground, background);
}

void Door::show(std::string_view text) {
  if (ansi_mode == 1 && !aline.empty()) {
    ansi();
    for (char c : aline) {
      data_out = static_cast<std::uint8_t>(c);
      o_module();
    }
  }
  for (char c : text) {
    if (c == '\0') break;
    screen_.putch(static_cast<std::uint8_t>(c));
    data_out = static_cast<std::uint8_t>(c);
    o_module();
  }
  // The line goes out whole, before whatever the door does next (a pause,
  // a hang-up).
  if (settings_.config().port != 0 && link_) link_->flush();
  screen_.refresh();
}

void Door::o_module() {
  if (settings_.config().port == 0 || !link_) return;
  std::string bytes;
  put_caller_byte(settings_.charset(), data_out, &bytes);
  link_->send(bytes);
}

void Door::local_out(std::string_view text) {
  screen_.cputs(text);
  screen_.refresh();
}

void Door::set_up_fault(const std::string& why) {
  if (tell_sysop) tell_sysop(why);
}

void Door::set_up_stop(std::string_view text, const std::string& why, int seconds) {
  local_out(text);
  set_up_fault(why);
  clock_.sleep_seconds(seconds);
  close_out();
}

void Door::ansi() {
  if (aline.size() < 2 || aline[0] != '\x1b' || aline[1] != '[') return;
  for (std::size_t i = 2; i < aline.size(); ++i) {
    if (aline[i] != 'm') continue;
    char kind = aline[i - 2];
    char d = aline[i - 1];
    if (d < '0' || d > '9') continue;
    int digit = d - '0';
    if (kind == '3') {
      if (digit > 7) continue;  // no such colour; the table has eight
      fore = colors[digit];
      screen_.textcolor(fore);
    } else if (kind == '4') {
      if (digit > 7) continue;
      back = (colors[digit] - 8) & 7;  // the dark colour of the same hue
      screen_.textbackground(back);
    } else {
      if (digit == 0 && fore >= 8) fore -= 8;
      if (digit == 1 && fore < 8) fore += 8;
      screen_.textcolor(fore);
    }
  }
}

bool Door::local_caller() const {
  // A drop file can report a caller on the line while no serial port is
  // set up: there is no port to poll, so the keys come from the local
  // keyboard as for a caller at the console.
  return baud == 0 || settings_.config().port == 0;
}

bool Door::local_key(int* key) {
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

void Door::i_module() {
  timer();
  origin = 0;
  data_in = 0xFF;
  if (local_caller()) {
    local_wait();
    return;
  }
  // Time used up as the wait begins: no key can be accepted any more, so
  // the wait ends the visit instead of returning "no key" for ever.
  if (time_.left() <= 0) {
    show("\n\r             Time's Up!!!!!\n\r");
    close_out();
  }
  caller_wait();
}

void Door::local_wait() {
  const int keyboard_fd = keyboard_ended_ ? -1 : screen_.wait_fd();
  for (;;) {
    timer();
    int key;
    // The end of the local keyboard's input (standard input closed) is
    // taken as ESC: no key can come any more, and waiting would hang. A
    // hang-up signal ends the visit here as a lost carrier does a caller's.
    if (!local_key(&key) || hang_up_signal()) close_out();
    if (key < 0) {
      clock_.wait_for_input({keyboard_fd}, poll_ms);
      continue;
    }
    origin = 1;
    if (key == 0) continue;  // an extended key: its scan code follows
    take_local_key(key);
    return;
  }
}

void Door::caller_wait() {
  int keyboard_fd = keyboard_ended_ ? -1 : screen_.wait_fd();
  // The idle count: changes of the clock's minute since the wait began.
  int i_min = clock_.now().minute;
  int c_min = 0;
  while (data_in == 0xFF && time_.left() > 0) {
    timer();
    int minute = clock_.now().minute;
    if (minute != i_min) {
      ++c_min;
      i_min = minute;
      if (c_min == 3) {
        show("\n\rHey!!  Where are you ???\n\r");
        show("\a\a\a");
      }
    }
    LinkStatus status = link_ ? link_->status() : LinkStatus{};
    if (!status.carrier || c_min >= 4 || time_.left() < 1) {
      if (!status.carrier) {
        local_out("CARRIER LOST\n\r");
        // A caller gone at a prompt leaves the visit's end in the system
        // log, and the sysop learns why it ended there.
        update_log("Carrier lost, the visit ends");
      }
      close_out();
    }
    if (status.data_ready) {
      int b = link_->receive();
      if (b >= 0) {
        // A byte that ends no key (part of an arrow key's sequence, of a
        // UTF-8 character) is passed over, as is 0xFF, the "no key" value.
        int key = caller_keys_.take(static_cast<std::uint8_t>(b));
        if (key >= 0) data_in = static_cast<std::uint8_t>(key);
        continue;
      }
    }
    int key;
    if (local_key(&key) && key >= 0) {
      take_local_key(key);
      continue;
    }
    if (keyboard_ended_) keyboard_fd = -1;
    clock_.wait_for_input({link_ ? link_->wait_fd() : -1, keyboard_fd}, poll_ms);
  }
}

void Door::take_local_key(int key) {
  screen_.putch(static_cast<std::uint8_t>(key));
  screen_.refresh();
  origin = 1;
  if (key == key::Esc) close_out();
  data_in = static_cast<std::uint8_t>(key);
}

std::uint8_t Door::get_decision(std::string_view keys) {
  for (;;) {
    i_module();
    if (data_in != 0 && keys.find(static_cast<char>(data_in)) != std::string_view::npos) break;
  }
  return data_in;
}

int Door::carrier() {
  LinkStatus status = link_ ? link_->status() : LinkStatus{};
  byt = status.carrier ? 0x80 : 0x00;  // modem status: bit 7 carrier detect
  splitter();
  return static_cast<int>(bt[7]);
}

void Door::splitter() {
  for (int j = 0; j < 8; ++j) bt[j] = (byt >> j) & 1u;
}

void Door::timer() {
  time_.update(VisitTime::count_for(settings_.config().port, settings_.config().bbs_type));
}

}  // namespace vk
