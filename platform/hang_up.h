// SIGTERM and SIGHUP, a board's (or the system's) way of ending a door,
// end the visit as a hang-up would. Once catch_hang_up_signals() has run,
// they are remembered instead of ending the program part-way through a
// write: a program running for the caller is passed the signal and ended
// (HostProcesses::run), and the caller's link counts as gone from then on
// (the link's status, its writes and the end of a relay), so the visit
// books what the transfer log says, logs its end and exits as usual.
#pragma once

namespace vk {

void catch_hang_up_signals();
// The signal caught (SIGTERM or SIGHUP); 0 while none has come.
int hang_up_signal();
// A descriptor that is readable once the signal has come, for a poll that
// must wake for it; -1 before catch_hang_up_signals().
int hang_up_fd();

}  // namespace vk
