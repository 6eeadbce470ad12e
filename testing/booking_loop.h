// A node's bookings without a visit around them: the caller taken as
// start-up takes them (the drop file's name looked up in USERS.DIL), then
// the same download booked over and over. For the tests and benchmarks of
// several nodes booking against one shared USERS.DIL and FILES.BBS.
#pragma once

#include <string>

#include "formats/config_rec.h"
#include "platform/clock.h"
#include "testing/visit_parts.h"

namespace vk::testing {

// The caller `name` of a download visit on the BBS `config` describes, on
// the day `clock` gives, as a drop file names them, looked up in USERS.DIL
// and added there when new; true when the caller has a record.
inline bool take_caller(VisitParts& node, Clock& clock, const config_rec& config,
                        const std::string& name) {
  node.settings.take_config(config);
  node.protocol.pname = "ZMODEM";
  node.settings.take_date(clock.now());
  node.settings.set_direction(Direction::download);
  return node.take_caller(drop_caller{.name = name});
}

// `rounds` downloads of FOO.ZIP (1500 bytes in C:\FILES\A, 1 point, its
// record and listing line the first of the directory's) booked one after
// another for the caller take_caller took.
inline void book_downloads(VisitParts& node, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    node.bookkeeping.book_download({"FOO.ZIP", "C:\\FILES\\A", 1500, 0, 0, RollType::download, 1});
  }
}

}  // namespace vk::testing
