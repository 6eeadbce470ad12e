// The transfer list (what the door calls roll, file_count entries long):
// the files of the visit's transfer, each with what it is and where it is
// listed, and what the selection has spent of the caller's points and time
// on them (point_total, down_left) and where it stands (start_transfer).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vk {

// Slow storage of a directory (slow_stor_mode) or of an entry's ready copy
// (slow_stor_type).
enum class SlowStorage {
  none,   // on line: the file is in its directory
  tape,   // restored from tape by the sysop's restore command
  cdrom,  // copied from the directory's CD-ROM
};

// Kind of a transfer-list entry.
enum class RollType {
  none,              // a selection that did not stand
  unknown_sent,      // sent to the caller without having been selected
  unknown_received,  // received from the caller without having been announced
  download,          // selected download
  upload,            // announced upload, its listing line prepared
  failed_sent,       // a selected file whose transfer failed
  failed_received,   // an announced file whose transfer failed
};

// Which way a file went.
enum class Flow { sent, received };

// Where the selection stands (start_transfer). Ordered: from list_full on
// the transfer starts.
enum class StartTransfer {
  selecting,  // the caller is still choosing files
  list_full,  // the list is full: the transfer starts
  requested,  // the caller asked for the transfer
};

// One entry of the transfer list.
struct TransferEntry {
  std::string file;                                // file name
  std::string path;                                // directory, or listing line of an upload
  std::int64_t size = 0;                           // size in bytes
  std::uint64_t dil = 0;                           // offset in FILES.DIL
  std::uint64_t bbs = 0;                           // offset in FILES.BBS
  RollType type = RollType::none;                  // what the entry is
  int point = 0;                                   // point price
  SlowStorage slow_stor_type = SlowStorage::none;  // a ready copy, when not none
};

class TransferList {
 public:
  static constexpr int capacity = 50;

  // A new selection: no entry, the caller choosing, no point spent and
  // `minutes` for downloads.
  void begin(int minutes);
  // The entries go; what the selection spent stays.
  void clear() { count_ = 0; }

  int size() const { return count_; }
  bool full() const { return count_ >= capacity; }
  // Entry `i`, 0 <= i < size().
  const TransferEntry& entry(int i) const;

  // Adds `entry` at the end and returns its index; -1 when the list is full.
  int add(const TransferEntry& entry);
  // A confirmed download, estimated at `minutes`, whose file outside
  // programs find at `host_path`: its points and minutes are spent and the
  // path joins host_paths. Returns its index; -1 when the list is full.
  int add_download(const TransferEntry& entry, int minutes, const std::string& host_path);
  // Entry `i` becomes `entry`.
  void replace(int i, const TransferEntry& entry);
  // Entry `i`'s transfer failed: the file went (`sent`) or came (`received`)
  // wrong, and is not booked.
  void mark_failed(int i, Flow way);

  int points() const { return points_; }              // points of the selected downloads
  int minutes_left() const { return minutes_left_; }  // minutes still available for downloads
  void add_minutes(int minutes) { minutes_left_ += minutes; }
  // Host paths of the confirmed downloads, separated by one blank (%3 of
  // the protocol's command line); no fixed limit.
  const std::string& host_paths() const { return host_paths_; }

  StartTransfer start() const { return start_; }
  void set_start(StartTransfer start) { start_ = start; }
  // True once the transfer is to start, the list full or asked for.
  bool starting() const { return start_ >= StartTransfer::list_full; }

  // A confirmed download waits on tape (tape_request).
  bool tape_requested() const { return tape_requested_; }
  void request_tape() { tape_requested_ = true; }

 private:
  std::array<TransferEntry, capacity> entries_{};
  int count_ = 0;
  int points_ = 0;
  int minutes_left_ = 0;
  std::string host_paths_;
  StartTransfer start_ = StartTransfer::selecting;
  bool tape_requested_ = false;
};

}  // namespace vk
