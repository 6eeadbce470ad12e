// The selection: the caller names files to download (or announces
// uploads), the door finds each one through DF.CTL, FILES.DIL and
// FILES.BBS, checks it is there, estimates its time, checks points, time
// and the batch limit, asks for confirmation and keeps the confirmed files
// in the transfer list and the batch list file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/account.h"
#include "door/bookkeeping.h"
#include "door/caller_console.h"
#include "door/command_runner.h"
#include "door/file_search.h"
#include "door/outcome.h"
#include "door/settings.h"
#include "door/slow_storage.h"
#include "door/tagged_files.h"
#include "door/transfer_list.h"
#include "door/visit_time.h"
#include "formats/config_rec.h"
#include "formats/protocol_rec.h"
#include "platform/files.h"
#include "platform/process.h"

namespace vk {

// True when a caller-supplied upload name can only name a file inside the
// upload directory; otherwise *why says what is wrong with it.
bool safe_upload_name(std::string_view file, std::string* why = nullptr);

// The FILES.BBS line of an upload: name, the counter and date marks
// `config` asks for, description.
std::string upload_line(const config_rec& config, std::string_view file,
                        std::string_view description);

class Selection {
 public:
  // What the selection asks of the rest of the visit.
  class Visit {
   public:
    [[noreturn]] virtual void abort_visit() = 0;  // the caller aborts: close_out
    // The visit cannot go on for want of a set-up file (DF.CTL): `text` on
    // the local screen, `why` to the sysop, `seconds` to read it.
    [[noreturn]] virtual void stop_for_set_up(std::string_view text, const std::string& why,
                                              int seconds) = 0;
    virtual void log(std::string_view line) = 0;  // update_log: a line of the system log

   protected:
    ~Visit() = default;
  };

  // The selection runs for the chosen protocol `protocol` (profig: its
  // batch limit, and blind: uploads may be named after the transfer).
  Selection(CallerConsole& console, VisitTime& time, Settings& settings, const Account& account,
            const protocol_rec& protocol, TransferList& transfers, FileSearch& search,
            TaggedFiles& tags, TapeFetch& tape, CommandRunner& runner, Bookkeeping& bookkeeping,
            Outcome& outcome, FileSystem& files, Processes& processes, Visit& visit)
      : console_(console),
        time_(time),
        settings_(settings),
        account_(account),
        protocol_(protocol),
        transfers_(transfers),
        search_(search),
        tags_(tags),
        tape_(tape),
        runner_(runner),
        bookkeeping_(bookkeeping),
        outcome_(outcome),
        files_(files),
        processes_(processes),
        visit_(visit) {}

  // selection_loop: the caller chooses until the transfer is to start (the
  // list full, or asked for) or the caller aborts with '!'. True when the
  // transfer is to start.
  bool run();

  // file_search: looks for the search's name through every directory of
  // DF.CTL, for the entry `entry` of the transfer list (and the following
  // ones, for a wildcard, each match offered as it is found).
  void file_search(int entry);
  // search_data: the lookup in the directory being searched, and what the
  // caller and the system log are told of it.
  void search_data();

 private:
  void upload_entry();       // step 3 of the selection loop for an upload
  void transfer_data();      // the caller types a name, then file_search
  std::string typed_name();  // the name typed: up to a line end or the 13th key
  void confirm();            // offers the file found; the next-action prompt
  void offer_download();     // the offer of the file found, and the answer
  // A tape selection (`offer`, its ready copy noted) restored now, or
  // queued for the run before the transfer: false when its restore failed.
  // Any other selection stands.
  bool tape_selection_stands(TransferEntry& offer);
  // `offer`, estimated at `minutes`, joins the list and the batch list file.
  void take_download(TransferEntry offer, int minutes);
  void next_action();                            // the next-action prompt after an offer
  void extract_tagged();                         // offers the caller's tagged files
  std::uint8_t wait_key();                       // i_module, into key_
  std::uint8_t decision(std::string_view keys);  // get_decision, into key_

  CallerConsole& console_;
  VisitTime& time_;
  Settings& settings_;
  const Account& account_;
  const protocol_rec& protocol_;
  TransferList& transfers_;
  FileSearch& search_;
  TaggedFiles& tags_;
  TapeFetch& tape_;
  CommandRunner& runner_;     // the host names of the batch list file
  Bookkeeping& bookkeeping_;  // the description of an upload
  Outcome& outcome_;          // the unwanted-upload list's check of a typed name
  FileSystem& files_;
  Processes& processes_;
  Visit& visit_;
  // The last key the selection went by (data_in): its steps steer by it,
  // and '!' aborts.
  std::uint8_t key_ = 0;
};

}  // namespace vk
