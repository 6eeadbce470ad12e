// The two nodes' board of the multi-node suites (multinode_test.cc, the
// doors in-process in two processes; multinode_e2e_test.cc, two real doors).
#pragma once

#include "testing/transfer_bbs.h"

namespace vk::testing {

// The caller of each node.
inline constexpr const char* callers[2] = {"JOHN SMITH", "MARY JONES"};

// The two callers with 1000 points each, and FOO.ZIP, Ann's upload, in
// C:\FILES\A.
inline void two_callers_and_an_uploader(TransferBbs& shared) {
  shared.users = {{user_rec{"", 0, 0}, {}},
                  {user_rec{"JOHN SMITH", 1000, 0}, {}},
                  {user_rec{"MARY JONES", 1000, 0}, {}},
                  {user_rec{"ANN UPLOADER", 10, 1}, {}}};
  shared.add_file("FILES\\A", "FOO.ZIP", 1500, {"FOO", "ANN UPLOADER", 1});
}

}  // namespace vk::testing
