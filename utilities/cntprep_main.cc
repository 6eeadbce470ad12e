// CNTPREP on the local console and the host file system.
#include "utilities/cntprep.h"
#include "platform/standard_options.h"
#include "editor/local_backends.h"

namespace {
const vk::ProgramUsage usage{
    "cntprep", "",
    "Gives every FILES.BBS entry of the directories in DF.CTL a download counter,\n"
    "keeping each old listing as FILES.BAK.",
    "      --no-pauses  show the title screen without its pause (for tests and\n"
    "                   benchmarks)\n",
    {"no-pauses"}};
}  // namespace

int main(int argc, char** argv) {
  if (int status = vk::handle_standard_options(argc, argv, usage); status >= 0) return status;
  vk::LocalBackends local;
  vk::Cntprep cntprep(local.files, *local.console, local.clock);
  cntprep.title_pause = !vk::long_option_given(argc, argv, "--no-pauses");
  return cntprep.main();
}
