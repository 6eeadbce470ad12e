// VESKMOVE on the local console and the host file system.
#include <string>
#include <vector>

#include "editor/local_backends.h"
#include "veskmove/veskmove.h"

namespace {
const vk::ProgramUsage usage{
    "veskmove", "[SETTINGS] [-r]",
    "Brings each listed directory's FILES.DIL into line with the files really there,\n"
    "after showing its settings (VESKMOVE.CFG, or SETTINGS) on the screen.",
    "  -r               run at once with the settings as they are\n"};
}  // namespace

int main(int argc, char** argv) {
  std::string error;
  int status = vk::batch_main<vk::Veskmove>(
      argc, argv, usage, [&](vk::Veskmove& veskmove, vk::LocalBackends& local) {
        const int status = veskmove.main(
            std::vector<std::string>(argv + 1, argv + argc),
            local.terminal ? vk::SettingsScreen::available : vk::SettingsScreen::unavailable);
        error = veskmove.error();
        return status;
      });
  // The backends are gone, the terminal put back, before the message.
  if (!error.empty()) vk::complain(usage, error);
  return status;
}
