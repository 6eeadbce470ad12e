// VESKMOVE on the local console and the host file system.
#include <string>
#include <vector>

#include "utilities/local_backends.h"
#include "veskmove/veskmove.h"

int main(int argc, char** argv) {
  vk::LocalBackends local;
  vk::Veskmove veskmove(local.files, *local.console, local.clock);
  return veskmove.main(std::vector<std::string>(argv + 1, argv + argc));
}
