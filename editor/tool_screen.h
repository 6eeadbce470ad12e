// The local console as the set-up tools' screens use it: the window and
// colours drawn in, text written at a place, the frame of the set-up
// screens, and the keys read.
//
// One per program, held beside its field editor, which draws its fields
// through it in the pane's colours.
#pragma once

#include <string_view>

#include "platform/console.h"

namespace vk {

// The PC colours by number.
namespace colour {
constexpr int black = 0, blue = 1, cyan = 3, red = 4, brown = 6, light_grey = 7, light_cyan = 11,
              yellow = 14, white = 15;
}

// A window of the screen (screen coordinates, 1-based, inclusive) and the
// colours it is cleared in and its fields are drawn in.
class Pane {
 public:
  Pane() = default;  // the whole screen, white on black
  Pane(int left, int top, int right, int bottom, int fg, int bg)
      : left_(left), top_(top), right_(right), bottom_(bottom), fg_(fg), bg_(bg) {}

  // The same window in other colours.
  Pane in(int fg, int bg) const { return Pane(left_, top_, right_, bottom_, fg, bg); }
  int left() const { return left_; }
  int top() const { return top_; }
  int right() const { return right_; }
  int bottom() const { return bottom_; }
  int fg() const { return fg_; }
  int bg() const { return bg_; }

 private:
  int left_ = 1, top_ = 1, right_ = Screen::width, bottom_ = Screen::height;
  int fg_ = colour::white, bg_ = colour::black;
};

class ToolScreen {
 public:
  explicit ToolScreen(Console& console) : con_(console) {}

  Console& console() const { return con_; }

  // The window and colours of what is drawn next; clear_pane() clears it.
  const Pane& pane() const { return pane_; }
  void set_pane(const Pane& pane) { pane_ = pane; }
  // The colours fields are drawn in (and the window cleared in) from now on.
  void use_colours(int fg, int bg) { pane_ = pane_.in(fg, bg); }
  // The pane's window in its colours, cleared.
  void clear_pane();
  // The screen as a full-screen tool leaves it: the whole screen, light
  // grey on black, cleared and shown.
  void leave();

  // Writes text at (x, y) of the current window in the current colours;
  // colours sets those for what is written next.
  void put_at(int x, int y, std::string_view text);
  void colours(int fg, int bg);
  // The frame of the set-up screens: the whole screen yellow on blue with
  // the version at (2, 1), the title at (title_x, 1), the credit at (63, 1)
  // and up to two help lines; then the inner window (2, 2, 79, 23) white on
  // black, cleared. Empty help lines are not written.
  void draw_frame(std::string_view version, int title_x, std::string_view title, int help1_x,
                  std::string_view help1, int help2_x, std::string_view help2, int help1_y = 24,
                  int help2_y = 25);

  // The next key byte (after showing the screen). When the keyboard has
  // ended for good it reads as Esc, so every screen comes to an end.
  int read_key();
  // A key, or for an extended key (0 first) its second code. `extended`
  // tells which it was: a typed ';' and F1 give the same code, 59.
  int read_code(bool* extended = nullptr);

  static constexpr std::string_view credit = "(C) VESKALIN Team";

 private:
  Console& con_;
  Pane pane_;
};

}  // namespace vk
