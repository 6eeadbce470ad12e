/*
 * Runs one loop, wrapping to 19, through a table of exit keys.
 */
#include "editor/field_loop.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

TEST(FieldLoop, PgUpStepsBackTwoAndWraps) {
  FieldLoop loop(19);
  EXPECT_EQ(loop.field(), 1);
  struct Case {
    int select;
    KeyCode left_with;
    int after;
  };
  // From 2, PgUp gives 0, below 1, hence 19; 'I' shares PgUp's code, so 5 becomes 3.
  for (Case c : {Case{5, KeyCode::pgup, 3}, Case{2, KeyCode::pgup, 19}, Case{1, KeyCode::pgup, 19},
                 Case{5, KeyCode::pgdn, 5}, Case{5, key_code('I'), 3}}) {
    loop.go_to(c.select);
    loop.step_back_on(c.left_with);
    EXPECT_EQ(loop.field(), c.after);
  }
}

}  // namespace
}  // namespace vk
