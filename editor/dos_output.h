// What the batch programs print "through standard output".
//
// On the PC their standard output was the screen: the text appeared at the
// cursor, with each line feed turned into CR LF by the C library's text mode.
// Here it goes to the local console in the same way, so it lands at the
// cursor on a terminal and in the transcript when output is redirected.
#pragma once

#include <string_view>

#include "platform/console.h"

namespace vk {

// Writes text at the cursor, each LF as CR LF, across the whole screen
// whatever the current text window (which is kept).
void print(Console& con, std::string_view text);

// A progress line of the one-line window (20, 22)-(60, 22): written at its
// first column, cut or padded with blanks to 39 characters so that it
// covers what the previous one left.
void progress_line(Console& con, std::string_view text);

}  // namespace vk
