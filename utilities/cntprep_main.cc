// CNTPREP on the local console and the host file system.
#include "editor/local_backends.h"
#include "utilities/cntprep.h"

namespace {
const vk::ProgramUsage usage{
    "cntprep", "",
    "Gives every FILES.BBS entry of the directories in DF.CTL a download counter,\n"
    "keeping each old listing as FILES.BAK.",
    ""};
}  // namespace

int main(int argc, char** argv) { return vk::batch_main<vk::Cntprep>(argc, argv, usage); }
