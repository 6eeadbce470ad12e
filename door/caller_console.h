// The caller's console: every line goes to the local screen and to the
// caller, every key comes from the caller or from the local keyboard, and
// the key wait watches the carrier, the caller's time and the caller's
// inactivity. When the wait cannot go on, the visit's driver ends the visit
// (Ending): the console itself knows nothing of the visit.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/caller.h"
#include "door/settings.h"
#include "door/visit_time.h"
#include "formats/caller_text.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/link.h"

namespace vk {

class CallerConsole {
 public:
  // What a key wait does when the visit can go on no longer: end_visit
  // ends it (close_out) and never returns.
  class Ending {
   public:
    enum class Why {
      local_escape,    // ESC on the local keyboard
      keyboard_ended,  // the local keyboard's input ended: a caller at the console is gone
      hang_up_signal,  // SIGTERM or SIGHUP while a caller at the console waits
      carrier_lost,    // the caller hung up (the local screen has said so)
      idle,            // four minute changes without a key
      time_up,         // the caller's time is over
    };
    [[noreturn]] virtual void end_visit(Why why) = 0;

   protected:
    ~Ending() = default;
  };

  // The caller's terminal for the visit, as start-up settles it.
  struct Terminal {
    Link* link = nullptr;              // the caller's link; none: local screen only
    Charset charset = Charset::cp437;  // of the caller's terminal
    bool colour_codes = false;         // the caller receives ANSI colour (ansi_mode 1)
    bool keys_from_line = false;       // false: a caller at the console types locally
    VisitTime::Count count = VisitTime::Count::fixed;  // how the key wait keeps the time
  };

  // The foreground colours of the ANSI colour prefix, by their codes.
  enum class Hue : int {
    red = 31,      // refusals and warnings; the title and points on the status screen
    green = 32,    // the next-action prompts
    yellow = 33,   // ordinary text (reset_colour)
    blue = 34,     // the edition line of the status screen
    magenta = 35,  // kilobyte counts on the status screen
    cyan = 36,     // lists, and file counts on the status screen
    white = 37,    // offers and notices
  };

  CallerConsole(Console& screen, Clock& clock, VisitTime& time, Ending& ending)
      : screen_(screen), clock_(clock), time_(time), ending_(ending) {}

  void set_terminal(const Terminal& terminal);

  // The colour prefix (what the door calls aline) sent before each line:
  // colour builds it, set_prefix gives it whole ("" for none).
  void colour(int bright, int foreground, int background);
  void colour(Hue hue) { colour(1, static_cast<int>(hue), 40); }  // bright `hue` on black
  void set_prefix(std::string prefix) { prefix_ = std::move(prefix); }

  // A line (eline) to the local screen and the caller, after the prefix
  // when the caller receives colour; it ends at a NUL.
  void show(std::string_view text);
  // The yellow prefix, sent with an empty line (to a caller with colour).
  void reset_colour();
  void echo(std::string_view bytes);  // to the caller and the local screen, no prefix
  // A typed key back to the caller, and to the local screen when the caller
  // typed it (a local key is on the local screen already).
  void echo_key(std::uint8_t key);
  void local_out(std::string_view text);  // the local screen only
  void to_caller(std::uint8_t byte);      // o_module: one byte (data_out) to the caller alone

  // i_module: waits for a key and returns it, keeping the time; the visit
  // ends (Ending) on ESC, a lost carrier, the idle limit or the time's end.
  std::uint8_t wait_key();
  // get_decision: waits for one of `keys` (lock_out) and returns it.
  std::uint8_t decision(std::string_view keys);
  // True while the caller is on the line.
  bool carrier() const;
  // Forgets a key sequence or character the caller has begun: before a
  // child program's run or a purge of the input, none is continued after.
  void forget_key_begun() { caller_keys_.reset(); }

 private:
  void prefix_colours();                 // ansi: the prefix's colours on the local screen
  bool local_key(int* key);              // one local key; false when the keyboard has ended
  std::uint8_t local_wait();             // a caller at the console: the local keyboard alone
  std::uint8_t caller_wait();            // a caller on the line: the link and the local keyboard
  std::uint8_t take_local_key(int key);  // shown on the local screen; ESC ends the visit

  static constexpr std::array<int, 8> colors_ = {0, 12, 10, 14, 9, 13, 11, 15};  // ANSI to local

  Console& screen_;
  Clock& clock_;
  VisitTime& time_;
  Ending& ending_;
  Terminal terminal_;
  CallerKeys caller_keys_;       // the caller's keys out of the link's bytes
  std::string prefix_;           // aline; empty for none
  int fore_ = 7, back_ = 0;      // the local screen's colours
  bool last_key_local_ = false;  // origin: the last key came from the local keyboard
  bool keyboard_ended_ = false;  // the local keyboard has ended
};

// The caller's terminal as the visit's settings and its caller give it,
// over `link` (none, or no port: the local screen only).
CallerConsole::Terminal caller_terminal(const Settings& settings, const Caller& caller, Link* link);

}  // namespace vk
