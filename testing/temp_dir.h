// A scratch directory for tests, removed with everything in it afterwards,
// and whole host files written and read in one call.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace vk {

// Writes a whole host file, making the directories it lies in.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A whole host file; "" when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class TempDir {
 public:
  // A new directory in `parent` (the system's temporary directory by default).
  explicit TempDir(const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
    std::string templ = (parent / "vk-test-XXXXXX").string();
    if (::mkdtemp(templ.data())) path_ = templ;
  }
  // A test may have taken the rights away: they are given back first.
  ~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The host path of `rel` inside.
  std::string operator/(std::string_view rel) const {
    return path_.string() + "/" + std::string(rel);
  }

  void mkdir(std::string_view rel) const { ::mkdir((*this / rel).c_str(), 0777); }
  void write(std::string_view rel, std::string_view bytes) const { write_file(*this / rel, bytes); }
  std::string read(std::string_view rel) const { return read_file(*this / rel); }
  // Whether anything (a link included, followed or not) stands at `rel`.
  bool has(std::string_view rel) const {
    struct stat st {};
    return ::lstat((*this / rel).c_str(), &st) == 0;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace vk
