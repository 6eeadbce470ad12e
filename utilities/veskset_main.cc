// VESKSET on the local console and the host file system.
#include <string>
#include <vector>

#include "utilities/local_backends.h"
#include "utilities/veskset.h"

int main(int argc, char** argv) {
  vk::LocalBackends local;
  vk::Veskset veskset(local.files, *local.console, local.clock);
  return veskset.main(std::vector<std::string>(argv + 1, argv + argc));
}
