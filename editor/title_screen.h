// The boxed title screen of the batch tools: a light grey box with a blue
// double-line frame standing on a cyan shadow box, on a black screen.
#pragma once

#include <string_view>

#include "editor/tool_screen.h"
#include "platform/console.h"

namespace vk {

// Draws the title screen of a tool and leaves the box (20, 9, 60, 18) as
// the window: the title at (5, 2) of the box and the first credit line at
// (5, 6) in `title_colour`, the subtitle at (2, 4) and the second credit
// line at (3, 8) in yellow.
void opening_screen(Console& con, std::string_view title, std::string_view subtitle,
                    int title_colour = colour::light_cyan);

// A double-line frame in the current colours inside the current window of
// width W and height H: corners at (1, 1), (W - 1, 1), (1, H), (W - 1, H),
// so the window's last column stays empty.
void border(Console& con);

}  // namespace vk
