// CNTPREP on the local console and the host file system.
#include "utilities/cntprep.h"
#include "utilities/local_backends.h"

int main() {
  vk::LocalBackends local;
  vk::Cntprep cntprep(local.files, *local.console, local.clock);
  return cntprep.main();
}
