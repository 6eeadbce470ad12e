// The transfer list: entries added at its end, never beyond its capacity.
#include "door/transfer_list.h"

#include <stdexcept>

namespace vk {

// Old entries stay in the array; with the count at 0 the index checks refuse them until add()
// overwrites their slots.
void TransferList::begin(int minutes) {
  count_ = 0;
  start_ = StartTransfer::selecting;
  points_ = 0;
  minutes_left_ = minutes;
  host_paths_.clear();
  tape_requested_ = false;
}

const TransferEntry& TransferList::entry(int i) const {
  if (i < 0 || i >= count_) throw std::out_of_range("no such transfer-list entry");
  return entries_[static_cast<std::size_t>(i)];
}

int TransferList::add(const TransferEntry& entry) {
  if (full()) return -1;
  entries_[static_cast<std::size_t>(count_)] = entry;
  // The index is the count before it grows: 0 for the first entry, 49 for the last that fits.
  return count_++;
}

int TransferList::add_download(const TransferEntry& entry, int minutes,
                               const std::string& host_path) {
  int at = add(entry);
  // A full list leaves here, before points, minutes or paths change, so nothing is spent on a file
  // that was not added.
  if (at < 0) return at;
  minutes_left_ -= minutes;
  points_ += entry.point;
  if (at > 0) host_paths_ += ' ';
  host_paths_ += host_path;
  return at;
}

// Points, minutes and host paths stay as booked for the entry replaced.
void TransferList::replace(int i, const TransferEntry& entry) {
  if (i < 0 || i >= count_) throw std::out_of_range("no such transfer-list entry");
  entries_[static_cast<std::size_t>(i)] = entry;
}

void TransferList::mark_failed(int i, Flow way) {
  if (i < 0 || i >= count_) throw std::out_of_range("no such transfer-list entry");
  entries_[static_cast<std::size_t>(i)].type =
      way == Flow::sent ? RollType::failed_sent : RollType::failed_received;
}

}  // namespace vk
