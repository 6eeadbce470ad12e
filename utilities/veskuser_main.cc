// VESKUSER on the local console and the host file system.
#include "editor/local_backends.h"
#include "utilities/veskuser.h"

namespace {
const vk::ProgramUsage usage{
    "veskuser", "",
    "Builds the door's USERS.DIL from the board's USERS.BBS in the current\n"
    "directory, keeping an existing USERS.DIL as USERS.BAK.",
    ""};
}  // namespace

int main(int argc, char** argv) { return vk::batch_main<vk::Veskuser>(argc, argv, usage); }
