// VESKMOVE on the local console and the host file system.
#include <string>
#include <vector>

#include "platform/standard_options.h"
#include "platform/transcript_console.h"
#include "editor/local_backends.h"
#include "veskmove/veskmove.h"

namespace {
const vk::ProgramUsage usage{
    "veskmove", "[SETTINGS] [-r]",
    "Brings each listed directory's FILES.DIL into line with the files really there,\n"
    "after showing its settings (VESKMOVE.CFG, or SETTINGS) on the screen.",
    "  -r               run at once with the settings as they are\n"
    "      --no-pauses  show the title screen without its pause (for tests and\n"
    "                   benchmarks)\n",
    {"no-pauses"}};
}  // namespace

int main(int argc, char** argv) {
  if (int status = vk::handle_standard_options(argc, argv, usage); status >= 0) return status;
  vk::LocalBackends local;
  int status;
  std::string error;
  {
    vk::Veskmove veskmove(local.files, *local.console, local.clock);
    veskmove.has_screen = local.terminal;
    veskmove.title_pause = !vk::long_option_given(argc, argv, "--no-pauses");
    status = veskmove.main(std::vector<std::string>(argv + 1, argv + argc));
    error = veskmove.error;
  }
  if (!error.empty()) {
    local.console.reset();  // the terminal is put back before the message
    vk::TranscriptConsole(2, -1).cputs("veskmove: " + error + "\n");
  }
  return status;
}
