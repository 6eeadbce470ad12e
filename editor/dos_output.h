// What the batch programs print "through standard output".
//
// On the PC their standard output was the screen: the text appeared at the
// cursor, with each line feed turned into CR LF by the C library's text mode.
// Here it goes to the local console in the same way, so it lands at the
// cursor on a terminal and in the transcript when output is redirected.
#pragma once

#include <string_view>

#include "platform/clock.h"
#include "platform/console.h"

namespace vk {

// Writes text at the cursor, each LF as CR LF, across the whole screen
// whatever the current text window (which is kept).
void print(Console& con, std::string_view text);

// print, then the console shown: the message is on the screen at once,
// whatever the program does next.
void print_now(Console& con, std::string_view text);
// print_now, then `seconds` for the sysop to read it before the program
// goes on (or ends).
void print_and_wait(Console& con, Clock& clock, std::string_view text, int seconds);

// The one-line window (20, 22)-(60, 22) the progress lines go in, white on
// blue, cleared.
void progress_window(Console& con);

// A progress line of the one-line window (20, 22)-(60, 22): written at its
// first column, cut or padded with blanks to 39 characters so that it
// covers what the previous one left.
void progress_line(Console& con, std::string_view text);

}  // namespace vk
