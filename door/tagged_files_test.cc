// The caller's tagged files read one record at a time.
#include "door/tagged_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mem_files.h"

namespace vk {
namespace {

// The name's length goes into byte 0 and the name over the NULs behind it, so the record keeps its
// 101 bytes as long as the name has at most 100 characters.
std::string tag(const std::string& name) {
  std::string r(TaggedFiles::record_size, '\0');
  r[0] = static_cast<char>(name.size());
  r.replace(1, name.size(), name);
  return r;
}

// found() is told the real length of the stored bytes, because more() goes by that number alone
// and next() opens the file afresh for each record.
std::vector<std::string> all_names(const std::string& bytes) {
  MemFileSystem fs;
  fs.put("BBSTAGFL.1", bytes);
  TaggedFiles tags;
  tags.found(bytes.size());
  std::vector<std::string> names;
  while (tags.more()) names.push_back(tags.next(fs, "BBSTAGFL.1", 14));
  return names;
}

TEST(TaggedFiles, EveryRecordButTheFirst) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> names;
  } cases[] = {
      {"three records",
       tag("FIRST.ZIP") + tag("SECOND.ZIP") + tag("THIRD.ZIP"),
       {"SECOND.ZIP", "THIRD.ZIP"}},
      {"one record", tag("FIRST.ZIP"), {}},
      {"an empty file", "", {}},
      {"a name cut to 14", tag("X") + tag("SECOND.ZIPXXXXYYYYY"), {"SECOND.ZIPXXXX"}},
      {"a NUL ends a name", tag("X") + tag(std::string("AB\0CD", 5)), {"AB"}},
      // A record that begins before the end is read, however short.
      {"a part record",
       tag("X") + std::string("\x03"
                              "ABC",
                              4),
       {"ABC"}},
      {"a length past the record",
       tag("X") + std::string("\xff"
                              "ABC",
                              4),
       {"ABC"}},
  };
  for (const Case& c : cases) EXPECT_EQ(all_names(c.bytes), c.names) << c.what;
}

TEST(TaggedFiles, AMissingFileGivesNoName) {
  MemFileSystem fs;
  TaggedFiles tags;
  EXPECT_EQ(tags.state(), TagFlag::none);
  EXPECT_FALSE(tags.more());
  // Two records make 202 bytes: 0 + 101 is below that, so one name is due, and after it 101 + 101
  // is not.
  tags.found(2 * TaggedFiles::record_size);
  EXPECT_EQ(tags.state(), TagFlag::present);
  ASSERT_TRUE(tags.more());
  // The position moves on before the open is tried, so a failed read still uses up its record and
  // a loop on more() ends.
  EXPECT_EQ(tags.next(fs, "BBSTAGFL.1", 14), "");
  EXPECT_EQ(tags.position(), TaggedFiles::record_size);
  EXPECT_FALSE(tags.more());
}

}  // namespace
}  // namespace vk
