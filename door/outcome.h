// The transfer outcome: the lines the protocol added to its DSZ-style log
// during this visit say what went and what came; every entry of the
// transfer list is then settled by its kind (RollType) and booked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "door/account.h"
#include "door/bookkeeping.h"
#include "door/caller_console.h"
#include "door/file_search.h"
#include "door/settings.h"
#include "door/transfer_list.h"
#include "formats/protocol_rec.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/link.h"

namespace vk {

class Outcome {
 public:
  // What the outcome has the visit's other steps do.
  class Steps {
   public:
    virtual void log(std::string_view text) = 0;  // a line of the system log
    // file_search: looks for the search's name through every directory of
    // DF.CTL, for the entry `entry` of the transfer list.
    virtual void search_directories(int entry) = 0;

   protected:
    ~Steps() = default;
  };

  // `protocol` is the visit's chosen protocol (profig); `link` the caller's
  // link, once open.
  Outcome(FileSystem& files, Clock& clock, Settings& settings, const protocol_rec& protocol,
          const Account& account, TransferList& transfers, FileSearch& search,
          CallerConsole& console, const std::unique_ptr<Link>& link, Bookkeeping& bookkeeping,
          Steps& steps)
      : files_(files),
        clock_(clock),
        settings_(settings),
        protocol_(protocol),
        account_(account),
        transfers_(transfers),
        search_(search),
        console_(console),
        link_(link),
        bookkeeping_(bookkeeping),
        steps_(steps) {}

  // check_zlog: `lines`, the log's lines of this visit, each taken for what
  // it reports (a failure logged, and its partial upload removed; a file
  // none of the list's added to it), then every entry settled and booked by
  // its kind. `readback` is what the protocol program returned: after a
  // failure, an entry no line reports is not booked.
  void settle(std::string_view lines, int readback);

  // dont_check: the search's name against the unwanted-upload list; the
  // search has found Found::unwanted when it is on it, and the caller is
  // told so.
  void check_unwanted();

  // True when `got`, the entry of a received file in `dir`, is an ordinary
  // file that is not empty; otherwise says why in the system log and, when
  // may_remove is set, removes an empty file or a link (the link itself).
  bool received_file(const std::string& dir, const DirEntry& got, std::string_view file,
                     bool may_remove);

 private:
  // One line of the log (its text without the line end): a failure logged,
  // and its partial upload removed; the entry it reports marked failed when
  // it failed, or a new entry for a file it reports that is none of the
  // list's. Returns the entry it reports, or -1.
  int take_log_line(std::string_view body);
  // A new entry for a file the log reports (`sent` or received) that is
  // none of the list's: its name from `path_word`, its size `size`.
  void add_unlisted(const std::string& path_word, std::int64_t size, bool sent);
  // Removes from the upload directory what came of a file whose log line
  // (first word `status`, upper-cased path `path_word`) says it failed.
  void remove_failed_upload(std::string_view status, std::string_view path_word);
  void check_all();                         // settles and books every entry by its kind
  void settle_unknown_download(int entry);  // a file sent unselected, found and booked
  // A file received unannounced, checked, described and booked.
  void settle_unknown_upload(int entry, const std::string& up_dir);
  // An announced upload, looked for in `up_dir` and booked.
  void settle_announced_upload(int entry, const std::string& up_dir);
  void describe_unannounced(int entry);  // description of a file received unannounced
  void log(std::string_view text) { steps_.log(text); }

  FileSystem& files_;
  Clock& clock_;
  Settings& settings_;
  const protocol_rec& protocol_;
  const Account& account_;
  TransferList& transfers_;
  FileSearch& search_;
  CallerConsole& console_;
  const std::unique_ptr<Link>& link_;
  Bookkeeping& bookkeeping_;
  Steps& steps_;
};

}  // namespace vk
