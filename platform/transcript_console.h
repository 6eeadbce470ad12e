// Console backend for when standard output is not a terminal: exactly the
// bytes written to the current text window go to the output descriptor, in
// order, with no escape sequences and nothing drawn at fixed positions.
// Keys are the bytes of the input descriptor (-1 for none).
#pragma once

#include "platform/console.h"

namespace vk {

class TranscriptConsole : public Console {
 public:
  TranscriptConsole(int out_fd, int key_fd);
  bool key_waiting() override;
  int read_key() override;
  int wait_fd() const override { return key_fd_; }

 protected:
  void written(std::uint8_t ch) override;

 private:
  int out_fd_;
  int key_fd_;
  bool ended_ = false;
};

}  // namespace vk
