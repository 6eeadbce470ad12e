// The relay's own loop, run in a thread between socket pairs.
#include "platform/telnet_relay.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace vk {
namespace {

// A program streaming in small writes, as sz does (1 KiB at a time), must
// not have the relay wake and send on for each of them: every wake-up is
// paid in the program's own write. The caller's end is a SOCK_SEQPACKET
// pair, so that each of the relay's sends arrives as a record of its own
// and the records count them.
TEST(TelnetRelayTest, AProgramsQuickSmallWritesReachTheCallerGathered) {
  int net[2], program[2], control[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, net), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, program), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, control), 0);
  constexpr int writes = 256;
  constexpr std::size_t piece = 256;
  std::thread relay(
      [&] { run_telnet_relay(net[0], net[0], program[1], control[1], TelnetCodec{}); });
  // The caller takes each piece as it comes.
  std::string received;
  int records = 0;
  std::thread caller([&] {
    std::string record(1 << 20, '\0');
    while (received.size() < writes * piece) {
      pollfd p{net[1], POLLIN, 0};
      if (poll(&p, 1, 5000) != 1) break;
      const ssize_t got = read(net[1], record.data(), record.size());
      if (got <= 0) break;
      received.append(record.data(), static_cast<std::size_t>(got));
      ++records;
    }
  });

  std::string sent;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < writes; ++i) {
    // A program working between its writes: the relay has time to go back
    // to sleep after each of them.
    std::this_thread::sleep_for(std::chrono::microseconds(20));
    const std::string bytes(piece, static_cast<char>('a' + i % 26));
    EXPECT_EQ(write(program[0], bytes.data(), bytes.size()), static_cast<ssize_t>(piece));
    sent += bytes;
  }
  caller.join();
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  EXPECT_EQ(received, sent);
  // Once a read has brought bytes, the relay leaves the next ones a quarter
  // of a millisecond to gather: at most one piece for each 200 us of the
  // run, however the machine's load stretches it (and a few more for its
  // start), where reading at each write sends on nearly every one.
  const long most = took.count() / 200 + 4;
  EXPECT_LE(records, most) << "the relay sent on " << records << " pieces for " << writes
                           << " writes in " << took.count() << " us";

  // The door ends the relay, which hands the codec back and says the
  // caller is still there.
  close(program[0]);
  shutdown(control[0], SHUT_WR);
  relay.join();
  char answer[sizeof(TelnetCodec) + 1];
  std::size_t have = 0;
  while (have < sizeof answer) {
    const ssize_t got = read(control[0], answer + have, sizeof answer - have);
    ASSERT_GT(got, 0);
    have += static_cast<std::size_t>(got);
  }
  EXPECT_EQ(answer[sizeof(TelnetCodec)], '\1');
  for (int fd : {net[0], net[1], program[1], control[0], control[1]}) close(fd);
}

}  // namespace
}  // namespace vk
