// A scratch directory for tests, removed with everything in it afterwards.
#pragma once

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace vk {

class TestDir {
 public:
  TestDir() {
    std::string tmpl = "/tmp/vk_test.XXXXXX";
    char* p = ::mkdtemp(tmpl.data());
    if (p) path_ = p;
  }
  ~TestDir() {
    if (!path_.empty())
      ::nftw(path_.c_str(), [](const char* f, const struct stat*, int, FTW*) { return ::remove(f); },
             16, FTW_DEPTH | FTW_PHYS);
  }
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

  void mkdir(const std::string& rel) const { ::mkdir((*this / rel).c_str(), 0777); }
  void write(const std::string& rel, const std::string& contents) const {
    std::ofstream(*this / rel, std::ios::binary) << contents;
  }
  std::string read(const std::string& rel) const {
    std::ifstream in(*this / rel, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool has(const std::string& rel) const {
    struct stat st {};
    return ::lstat((*this / rel).c_str(), &st) == 0;
  }

 private:
  std::string path_;
};

}  // namespace vk
