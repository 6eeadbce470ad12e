// The boxed title screen of the batch tools: a light grey box with a blue
// double-line frame standing on a cyan shadow box, on a black screen.
#pragma once

#include <string_view>

#include "platform/console.h"

namespace vk {

struct TitleScreen {
  std::string_view title;        // at (5, 2) of the box, in title_colour
  int title_colour = 11;
  std::string_view subtitle;     // at (2, 4), yellow
  std::string_view credit1 = "  Sysop tools for VESKALIN";  // at (5, 6), title_colour
  std::string_view credit2 = "   (C) The VESKALIN Team";    // at (3, 8), yellow
};

// Draws the title screen and leaves the box (20, 9, 60, 18) as the window.
void opening_screen(Console& con, const TitleScreen& texts);

// A double-line frame in the current colours inside the current window of
// width W and height H: corners at (1, 1), (W - 1, 1), (1, H), (W - 1, H),
// so the window's last column stays empty.
void border(Console& con);

}  // namespace vk
