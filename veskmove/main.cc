// VESKMOVE on the local console and the host file system.
#include <string>
#include <vector>

#include "platform/standard_options.h"
#include "utilities/local_backends.h"
#include "veskmove/veskmove.h"

namespace {
const vk::ProgramUsage usage{
    "veskmove", "[SETTINGS] [-r]",
    "Brings each listed directory's FILES.DIL into line with the files really there,\n"
    "after showing its settings (VESKMOVE.CFG, or SETTINGS) on the screen.",
    "  -r               run at once with the settings as they are\n"};
}  // namespace

int main(int argc, char** argv) {
  if (int status = vk::handle_standard_options(argc, argv, usage); status >= 0) return status;
  vk::LocalBackends local;
  vk::Veskmove veskmove(local.files, *local.console, local.clock);
  return veskmove.main(std::vector<std::string>(argv + 1, argv + argc));
}
