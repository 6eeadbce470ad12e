// Protocols that move files both ways in one run: the full-duplex notice
// before the ordinary selection, and the BiModem exchange, which has no
// selection and books what the protocol's result file BI.DIL reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "door/bookkeeping.h"
#include "door/caller_console.h"
#include "door/file_search.h"
#include "door/launch.h"
#include "door/outcome.h"
#include "door/selection.h"
#include "door/settings.h"
#include "door/transfer_list.h"
#include "formats/protocol_rec.h"
#include "platform/files.h"

namespace vk {

class Bidirectional {
 public:
  // What the exchange has the visit's other steps do.
  class Steps {
   public:
    [[noreturn]] virtual void close_visit() = 0;  // close_out: the visit ends
    virtual void log(std::string_view text) = 0;  // a line of the system log
    // check_zlog: the transfer log's lines of the run; `readback` is what
    // the program returned.
    virtual void check_log(int readback) = 0;

   protected:
    ~Steps() = default;
  };

  Bidirectional(FileSystem& files, Settings& settings, TransferList& transfers, FileSearch& search,
                CallerConsole& console, Launch& launch, Selection& selection, Outcome& outcome,
                Bookkeeping& bookkeeping, Steps& steps)
      : files_(files),
        settings_(settings),
        transfers_(transfers),
        search_(search),
        console_(console),
        launch_(launch),
        selection_(selection),
        outcome_(outcome),
        bookkeeping_(bookkeeping),
        steps_(steps) {}

  // tape_message: what a full-duplex protocol means for the caller. An
  // upload visit is asked whether downloads are to be named too: yes turns
  // the visit into a download selection, no starts the transfer. Returns,
  // when the caller was asked, the key the visit goes on by (data_in): 0
  // after yes, the answer otherwise.
  std::optional<std::uint8_t> full_duplex_notice();

  // go_bimodem: the BiModem run of `protocol` for a caller with `credit`
  // points on a line of speed `baud` (none: the visit ends), then every
  // file BI.DIL reports booked (update_upload, update_download). Without BI.DIL the transfer log is
  // read instead.
  void bimodem(const protocol_rec& protocol, std::int32_t baud, int credit);

 private:
  // A file BI.DIL reports received into `dir`, with its description.
  void received(const std::string& dir, const std::string& file, std::string_view description);
  // A file BI.DIL reports sent from `dir`.
  void sent(const std::string& dir, const std::string& file);

  FileSystem& files_;
  Settings& settings_;
  TransferList& transfers_;
  FileSearch& search_;
  CallerConsole& console_;
  Launch& launch_;
  Selection& selection_;
  Outcome& outcome_;
  Bookkeeping& bookkeeping_;
  Steps& steps_;
};

}  // namespace vk
