#include "platform/files.h"

namespace vk {

bool FileSystem::append_file(std::string_view path, std::string_view bytes) {
  std::unique_ptr<File> f = open(path, OpenMode::append);
  return f && f->append(bytes);
}

std::vector<std::string> FileSystem::find_names(std::string_view pattern) {
  std::vector<std::string> names;
  for (FoundFile& f : find(pattern)) names.push_back(std::move(f.name));
  return names;
}

}  // namespace vk
