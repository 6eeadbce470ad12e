// What sz and rz of lrzsz say on standard error about each file, read as it
// comes: which files went or came, which failed, which were skipped.
//
//   LrzszReport report(LrzszReport::Side::send);
//   report.feed(bytes);            // as often as bytes come, in any pieces
//   report.finish();               // the program has ended
//   for (const FileFate& f : report.take()) ...
//
// A file counts as done only on the program's own word for it: sz's last
// "Bytes Sent:" line for the file, or, for rz, the next file begun or the
// whole transfer reported complete. Anything else (a report missing, cut
// off or not understood) leaves the file failed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

struct FileFate {
  enum class Outcome { done, failed, skipped };
  Outcome outcome = Outcome::failed;
  std::string name;         // as the program named it
  std::uint64_t bytes = 0;  // as the program counted them (0 when it did not)
  std::uint64_t cps = 0;    // bytes a second, as the program reported them
  int errors = 0;           // retries reported while the file went
  bool operator==(const FileFate&) const = default;
};

// True when `path` is `name` or ends in "/" and `name`: sz reports a file
// by its name alone, whatever path it was given.
bool names_file(std::string_view path, std::string_view name);

class LrzszReport {
 public:
  enum class Side { send, receive };  // sz, rz
  explicit LrzszReport(Side side) : side_(side) {}

  void feed(std::string_view text);
  // The program has ended: the file under way, if any, failed.
  void finish();
  // The files settled since the last take, in the order they were settled.
  std::vector<FileFate> take();

 private:
  void line(std::string_view text);  // one piece between CRs and LFs
  // A count, "BYTES[/SIZE]   BPS:CPS", for the file under way. sz's last
  // for a file has no size: the file has gone whole.
  void count(std::string_view rest);
  void open(std::string_view name);
  void settle(FileFate::Outcome outcome);
  void settle_other(std::string_view name, FileFate::Outcome outcome);
  // `name` was skipped or failed: the file under way, or one never begun.
  void settle_named(std::string_view name, FileFate::Outcome outcome);

  Side side_;
  std::string pending_;  // text after the last CR or LF
  bool busy_ = false;    // a file is under way
  FileFate current_;
  std::vector<FileFate> settled_;
};

}  // namespace vk
