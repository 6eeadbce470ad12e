/*
 * Checks that the edit buffer ignores positions outside it and keeps its fixed size.
 */
#include "editor/edit_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace vk {
namespace {

TEST(EditBuffer, PositionsOutsideTheBufferReadAsZeroAndTakeNothing) {
  EditBuffer b;
  b.set("AB");
  for (int pos : {-1, EditBuffer::size, EditBuffer::size + 100}) {
    b.put(pos, 'X');
    EXPECT_EQ(b.at(pos), 0) << pos;
  }
  // The last position is writable, yet text() still gives "AB", as it stops at the terminator
  // after B.
  b.put(EditBuffer::size - 1, 'Z');
  EXPECT_EQ(b.at(EditBuffer::size - 1), 'Z');
  EXPECT_EQ(b.bytes().size(), static_cast<std::size_t>(EditBuffer::size));
  EXPECT_EQ(b.text(), "AB");
  b.set(std::string(1000, 'Q'));  // cut to the buffer, its terminator kept
  EXPECT_EQ(b.text(), std::string(EditBuffer::size - 1, 'Q'));
}

}  // namespace
}  // namespace vk
