// VESKUSER on the local console and the host file system.
#include "platform/standard_options.h"
#include "editor/local_backends.h"
#include "utilities/veskuser.h"

namespace {
const vk::ProgramUsage usage{
    "veskuser", "",
    "Builds the door's USERS.DIL from the board's USERS.BBS in the current\n"
    "directory, keeping an existing USERS.DIL as USERS.BAK.",
    "      --no-pauses  show the title screen without its pause (for tests and\n"
    "                   benchmarks)\n",
    {"no-pauses"}};
}  // namespace

int main(int argc, char** argv) {
  if (int status = vk::handle_standard_options(argc, argv, usage); status >= 0) return status;
  vk::LocalBackends local;
  vk::Veskuser veskuser(local.files, *local.console, local.clock);
  veskuser.title_pause = !vk::long_option_given(argc, argv, "--no-pauses");
  return veskuser.main();
}
