/*
 * Holds DirIndex to the in-memory file system's own wildcard search, and to an empty answer for a
 * directory that does not exist.
 */
#include "utilities/dir_index.h"

#include <gtest/gtest.h>

#include "platform/mem_files.h"

namespace vk {
namespace {

// The index gives the answer find(dir\NAME.*) gives, for every kind of name.
TEST(DirIndex, AgreesWithFind) {
  MemFileSystem fs;
  for (const char* name : {"FOO.ZIP", "bar.arj", "NOEXT", "TWO.DOT.GZ", "X"})
    fs.put(std::string("C:\\D\\") + name, "");
  fs.make_directory("C:\\D\\SUBDIR");
  DirIndex index = DirIndex::of(fs, "C:\\D");
  for (const char* part : {"FOO", "foo", "BAR", "NOEXT", "TWO.DOT", "TWO", "X", "SUBDIR", "FO",
                           "FOO.ZIP", "F*", "*", "?", "B?R", "Q*", ""}) {
    // The expected answer is computed, so wildcards, the empty part and SUBDIR are held to
    // whatever find makes of them.
    bool found = !fs.find(std::string("C:\\D\\") + part + ".*").empty();
    EXPECT_EQ(index.has(part), found) << part;
  }
}

TEST(DirIndex, MissingDirectoryHoldsNothing) {
  MemFileSystem fs;
  EXPECT_FALSE(DirIndex::of(fs, "C:\\NOWHERE").has("FOO"));
}

}  // namespace
}  // namespace vk
