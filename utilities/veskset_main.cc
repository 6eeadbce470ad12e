// VESKSET on the local console and the host file system.
#include <string>
#include <vector>

#include "editor/local_backends.h"
#include "utilities/veskset.h"

namespace {
// The control file must be joined to its letter: given as two arguments, -f FILE leaves DF.CTL in
// use.
const vk::ProgramUsage usage{
    "veskset", "[-a] [-fFILE]",
    "Adds a FILES.DIL record for each FILES.BBS entry that has none, in every\n"
    "directory of DF.CTL.",
    "  -a               write every FILES.DIL anew from its FILES.BBS\n"
    "  -fFILE           the control file (default DF.CTL)\n"};
}  // namespace

int main(int argc, char** argv) {
  return vk::batch_main<vk::Veskset>(
      argc, argv, usage, [&](vk::Veskset& veskset, vk::LocalBackends&) {
        // argv[0], the program name, is left out: main takes each element for an argument.
        return veskset.main(std::vector<std::string>(argv + 1, argv + argc));
      });
}
