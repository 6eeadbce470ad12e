// The transfer list on its own: entries within its capacity, what a
// confirmed download spends, failures, and where the selection stands.
#include "door/transfer_list.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace vk {
namespace {

// The point cost defaults to 0, so a test names it only where the spending matters.
TransferEntry named(const std::string& file, int point = 0) {
  TransferEntry e;
  e.file = file;
  e.path = "C:\\FILES";
  e.type = RollType::download;
  e.point = point;
  return e;
}

TEST(TransferList, HoldsFiftyEntriesAndRefusesTheFiftyFirst) {
  TransferList list;
  list.begin(60);
  for (int i = 0; i < TransferList::capacity; ++i) {
    EXPECT_FALSE(list.full());
    // add returns the new entry's zero-based index, so the fiftieth entry gets 49 and the list
    // reports full only after it.
    EXPECT_EQ(list.add(named("F" + std::to_string(i) + ".ZIP")), i);
  }
  EXPECT_TRUE(list.full());
  EXPECT_EQ(list.add(named("MORE.ZIP")), -1);
  // The cost of 1 point and 1 minute is there to show up: booked before the capacity check, it
  // would leave 1 point and 59 minutes below.
  EXPECT_EQ(list.add_download(named("MORE.ZIP", 1), 1, "/bbs/MORE.ZIP"), -1);
  EXPECT_EQ(list.size(), TransferList::capacity);
  EXPECT_EQ(list.entry(49).file, "F49.ZIP");
  // A refused download spends nothing.
  EXPECT_EQ(list.points(), 0);
  EXPECT_EQ(list.minutes_left(), 60);
  EXPECT_EQ(list.host_paths(), "");
}

TEST(TransferList, NoEntryOutsideTheList) {
  TransferList list;
  list.begin(10);
  list.add(named("A.ZIP"));
  // With one entry only index 0 is valid. The three values probe below the range, just past the
  // end, and at the capacity, so a bound taken from the capacity instead of the size would let 1
  // through.
  for (int i : {-1, 1, 50}) {
    EXPECT_THROW(list.entry(i), std::out_of_range) << i;
    EXPECT_THROW(list.replace(i, named("B.ZIP")), std::out_of_range) << i;
    EXPECT_THROW(list.mark_failed(i, Flow::sent), std::out_of_range) << i;
  }
  list.clear();
  EXPECT_EQ(list.size(), 0);
  // Index 0 was valid until clear, so the bound follows the current size.
  EXPECT_THROW(list.entry(0), std::out_of_range);
}

TEST(TransferList, ADownloadSpendsItsPointsAndMinutesAndJoinsTheHostPaths) {
  TransferList list;
  list.begin(30);
  EXPECT_EQ(list.add_download(named("A.ZIP", 2), 5, "/bbs/FILES/A.ZIP"), 0);
  EXPECT_EQ(list.add_download(named("B.ZIP", 3), 7, "/bbs/FILES/B.ZIP"), 1);
  EXPECT_EQ(list.points(), 5);
  // 30 minutes less 5 and 7 leaves 18, while the points add up from zero: 2 + 3 = 5.
  EXPECT_EQ(list.minutes_left(), 18);
  // Paths stand in the order added, with one space between them and none at the end.
  EXPECT_EQ(list.host_paths(), "/bbs/FILES/A.ZIP /bbs/FILES/B.ZIP");
  list.add_minutes(2);  // a restore from tape
  EXPECT_EQ(list.minutes_left(), 20);
  // A new selection starts from nothing.
  list.set_start(StartTransfer::requested);
  // Both settings are moved off their starting values first; otherwise the last two checks could
  // pass even if begin reset neither.
  list.request_tape();
  list.begin(12);
  EXPECT_EQ(list.size(), 0);
  EXPECT_EQ(list.points(), 0);
  EXPECT_EQ(list.minutes_left(), 12);
  EXPECT_EQ(list.host_paths(), "");
  EXPECT_EQ(list.start(), StartTransfer::selecting);
  EXPECT_FALSE(list.tape_requested());
}

TEST(TransferList, AFailedTransferKeepsItsEntry) {
  struct Case {
    RollType was;
    Flow way;
    RollType becomes;
  } cases[] = {
      {RollType::download, Flow::sent, RollType::failed_sent},
      {RollType::upload, Flow::received, RollType::failed_received},
      {RollType::unknown_sent, Flow::sent, RollType::failed_sent},
      {RollType::unknown_received, Flow::received, RollType::failed_received},
  };
  for (const Case& c : cases) {
    // A fresh list for each case keeps the entry under test at index 0.
    TransferList list;
    list.begin(10);
    TransferEntry e = named("A.ZIP", 4);
    e.type = c.was;
    e.slow_stor_type = SlowStorage::cdrom;
    list.add(e);
    list.mark_failed(0, c.way);
    EXPECT_EQ(list.entry(0).type, c.becomes);
    // Its ready copy is still there to be removed at the end of the visit.
    EXPECT_EQ(list.entry(0).slow_stor_type, SlowStorage::cdrom);
    EXPECT_EQ(list.entry(0).file, "A.ZIP");
  }
}

TEST(TransferList, TheTransferStartsOnAFullListOrWhenAskedFor) {
  struct Case {
    StartTransfer start;
    bool starting;
  } cases[] = {
      {StartTransfer::selecting, false},
      {StartTransfer::list_full, true},
      {StartTransfer::requested, true},
  };
  for (const Case& c : cases) {
    TransferList list;
    list.begin(10);
    // The list is empty here, so starting() must answer from the state set, not from the number of
    // entries.
    list.set_start(c.start);
    EXPECT_EQ(list.start(), c.start);
    EXPECT_EQ(list.starting(), c.starting);
  }
}

}  // namespace
}  // namespace vk
