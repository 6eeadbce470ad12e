// DUMMYPRO, a protocol program that transfers nothing: it shows that it was
// started, waits 2 seconds and ends with exit code 0, whatever its
// arguments. It writes to standard output only (the caller's link when the
// door starts it) and touches no file, so the door finds no transfer logged.
#include "platform/clock.h"
#include "platform/standard_options.h"
#include "platform/transcript_console.h"

namespace {
const vk::ProgramUsage usage{
    "dummypro",
    "[ANYTHING]...",
    "Stands in for a protocol program: shows that it was started, waits 2 seconds\n"
    "and exits with status 0, whatever its arguments; transfers nothing.",
    "",
    {},
    vk::ProgramUsage::Unknown::ignore};
}  // namespace

int main(int argc, char** argv) {
  if (int status = vk::handle_standard_options(argc, argv, usage); status >= 0) return status;
  // Exactly these 62 bytes, with no line-end translation.
  vk::TranscriptConsole out(1, -1);
  out.cputs("\n\n\n\n\n                                DUMMYPRO PROTOCOL\n\n\n\n\n\n\n\n");
  vk::SystemClock clock;
  clock.sleep_seconds(2);
  return 0;
}
