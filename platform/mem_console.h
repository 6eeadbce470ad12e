// The in-memory console for tests: a queue of keys in, the cell grid and a
// transcript of the written bytes out.
#pragma once

#include <deque>
#include <string>

#include "platform/console.h"

namespace vk {

class MemConsole : public Console {
 public:
  // Queues key bytes; extended keys as 0 then the scan code.
  void push_keys(std::string_view keys);
  void push_key(int byte) { keys_.push_back(byte & 0xFF); }
  void push_extended(int scan) {
    push_key(0);
    push_key(scan);
  }
  // After the queue runs dry, read_key returns -1 (end of keyboard).
  bool key_waiting() override { return !keys_.empty(); }
  int read_key() override;
  const std::string& transcript() const { return transcript_; }
  int bells() const { return bells_; }

 protected:
  void written(std::uint8_t ch) override { transcript_ += static_cast<char>(ch); }
  void bell() override { ++bells_; }

 private:
  std::deque<int> keys_;
  std::string transcript_;
  int bells_ = 0;
};

}  // namespace vk
