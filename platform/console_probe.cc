// vk_console_probe: a small program for checking the terminal console by
// hand or from a test. It draws a frame and some coloured text, then shows
// and records the DOS key codes of each key pressed: "q" ends it normally,
// "k" kills it with SIGTERM and "s" with SIGSEGV (the terminal must be
// restored every way).
//
//   vk_console_probe KEYFILE
#include <signal.h>
#include <stdio.h>

#include <fstream>
#include <string>

#include "platform/terminal_console.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: vk_console_probe KEYFILE\n");
    return 2;
  }
  std::ofstream keys(argv[1]);
  std::string error;
  std::unique_ptr<vk::Console> con = vk::open_local_console(false, &error);
  if (!con) {
    keys << "ERROR: " << error << "\n";
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  con->textcolor(14);
  con->textbackground(1);
  con->gotoxy(10, 5);
  con->cputs("\xC9\xCD\xCD\xCD\xCD\xCD\xBB");
  con->gotoxy(10, 6);
  con->cputs("\xBAPROBE\xBA");
  con->gotoxy(10, 7);
  con->cputs("\xC8\xCD\xCD\xCD\xCD\xCD\xBC");
  con->textcolor(7);
  con->textbackground(0);
  con->gotoxy(1, 25);
  con->cputs("READY");
  con->gotoxy(1, 10);
  con->cputs("KEYS:");
  for (;;) {
    int k = con->read_key();
    if (k < 0) break;
    keys << k << ' ' << std::flush;
    con->cprintf(" %d", k);
    con->refresh();
    if (k == 'q') break;
    if (k == 'k') raise(SIGTERM);
    if (k == 's') raise(SIGSEGV);
  }
  return 0;
}
