// VESKUSER on the local console and the host file system.
#include "utilities/local_backends.h"
#include "utilities/veskuser.h"

int main() {
  vk::LocalBackends local;
  vk::Veskuser veskuser(local.files, *local.console, local.clock);
  return veskuser.main();
}
