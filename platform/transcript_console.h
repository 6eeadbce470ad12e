// Console backend for when standard output is not a terminal: exactly the
// bytes written to the current text window go to the output descriptor, in
// order, with no escape sequences and nothing drawn at fixed positions.
// Keys are the bytes of the input descriptor (-1 for none).
//
// The bytes are gathered and written together: at each line end, at
// refresh(), before a key is looked for or read, when 4 KiB are waiting,
// and when the console goes. A byte at a time took three system calls per
// byte, which made a batch tool's log of its progress cost more than its
// work.
#pragma once

#include <string>

#include "platform/console.h"

namespace vk {

class TranscriptConsole : public Console {
 public:
  TranscriptConsole(int out_fd, int key_fd);
  ~TranscriptConsole() override;
  TranscriptConsole(const TranscriptConsole&) = delete;
  TranscriptConsole& operator=(const TranscriptConsole&) = delete;

  bool key_waiting() override;
  int read_key() override;
  int wait_fd() const override { return key_fd_; }
  void refresh() override { flush(); }

 protected:
  void written(std::uint8_t ch) override;

 private:
  // Writes what is waiting. A reader that has gone or stopped reading loses
  // the output, never the program.
  void flush();

  int out_fd_;
  int key_fd_;
  bool ended_ = false;
  std::string pending_;
};

}  // namespace vk
