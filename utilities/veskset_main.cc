// VESKSET on the local console and the host file system.
#include <string>
#include <vector>

#include "platform/standard_options.h"
#include "editor/local_backends.h"
#include "utilities/veskset.h"

namespace {
const vk::ProgramUsage usage{
    "veskset", "[-a] [-fFILE]",
    "Adds a FILES.DIL record for each FILES.BBS entry that has none, in every\n"
    "directory of DF.CTL.",
    "  -a               write every FILES.DIL anew from its FILES.BBS\n"
    "  -fFILE           the control file (default DF.CTL)\n"
    "      --no-pauses  show the title screen without its pause (for tests and\n"
    "                   benchmarks)\n",
    {"no-pauses"}};
}  // namespace

int main(int argc, char** argv) {
  if (int status = vk::handle_standard_options(argc, argv, usage); status >= 0) return status;
  vk::LocalBackends local;
  vk::Veskset veskset(local.files, *local.console, local.clock);
  veskset.title_pause = !vk::long_option_given(argc, argv, "--no-pauses");
  return veskset.main(std::vector<std::string>(argv + 1, argv + argc));
}
