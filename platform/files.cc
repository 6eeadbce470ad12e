#include "platform/files.h"

namespace vk {

bool FileSystem::append_file(std::string_view path, std::string_view bytes) {
  std::unique_ptr<File> f = open(path, OpenMode::append);
  return f && f->append(bytes);
}

}  // namespace vk
