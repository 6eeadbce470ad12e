// The relay between a child program and a caller on telnet.
//
// A protocol program (sz, rz) speaks plain bytes; the caller's client speaks
// telnet. While such a program runs, a relay process stands between them:
// what the program writes goes to the caller with every 0xFF doubled, what
// the caller sends reaches the program with the telnet commands taken out
// (and answered). Each byte is copied once each way. The program gets one
// end of a socket pair as its standard input and output.
//
// The relay ends when the door asks (after the program has ended: what it
// wrote is delivered first) and hands back the codec as it left it, so the
// link goes on where the relay stopped. When the caller hangs up, or takes
// no byte for 60 s, the relay drops what waits for it and shuts the
// program's end, so the program sees its input end and its output refused;
// it tells the door at its end that the caller is gone.
#pragma once

#include <sys/types.h>

#include "formats/telnet.h"

namespace vk {

class TelnetRelay {
 public:
  TelnetRelay() = default;
  ~TelnetRelay() { finish(nullptr); }
  TelnetRelay(const TelnetRelay&) = delete;
  TelnetRelay& operator=(const TelnetRelay&) = delete;

  // Starts relaying between the caller's connection (net_in, net_out) and a
  // new socket pair; returns the program's end, or -1 when the relay cannot
  // be started. The descriptor is close-on-exec: hand it to the child as
  // its standard input and output.
  int start(int net_in, int net_out, const TelnetCodec& codec);
  // Ends the relay: closes the program's end, lets what is still on its way
  // to the caller go out, and puts the relay's codec into *codec (when not
  // null). False when the caller is gone: the relay found it hung up or not
  // taking bytes, or could not say. Does nothing (true) when no relay runs.
  bool finish(TelnetCodec* codec);
  // Ends the relay at once, the caller being gone: nothing more is
  // delivered and the codec is not handed back.
  void abandon();
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int program_fd_ = -1;  // the child program's end
  int control_fd_ = -1;  // its end of the door's line to the relay
  int net_flags_[2] = {-1, -1};
  int net_fd_[2] = {-1, -1};
};

// The relay's own loop, run in the relay process (and by tests and the
// benchmark for a caller's side): pumps between `net` (telnet) and
// `program` (plain bytes) until `control` reaches its end or a read on
// it succeeds, then writes the codec back on `control`. Returns when done.
void run_telnet_relay(int net_in, int net_out, int program, int control, TelnetCodec codec);

}  // namespace vk
