// An in-memory link for tests: bytes the caller "types" queued in, bytes the
// door sent collected out, carrier switched by the test.
#pragma once

#include <deque>
#include <string>

#include "platform/link.h"

namespace vk {

class MemLink : public Link {
 public:
  void push_input(std::string_view bytes) {
    for (char c : bytes) in_.push_back(static_cast<std::uint8_t>(c));
  }
  void set_carrier(bool on) { carrier_ = on; }
  // Carrier drops by itself once the queued input has been read (a caller
  // who typed these keys and hung up).
  void drop_carrier_when_drained(bool on) { drop_when_drained_ = on; }
  const std::string& sent() const { return out_; }
  void clear_sent() { out_.clear(); }
  int initialised() const { return inits_; }
  int released() const { return releases_; }
  int last_modem_control() const { return mcr_; }

  bool initialise() override {
    ++inits_;
    return true;
  }
  void release() override { ++releases_; }
  using Link::send;
  void send(std::uint8_t byte) override { out_ += static_cast<char>(byte); }
  int receive() override {
    if (in_.empty()) return -1;
    int b = in_.front();
    in_.pop_front();
    return b;
  }
  LinkStatus status() override {
    if (drop_when_drained_ && in_.empty()) carrier_ = false;
    return {!in_.empty(), carrier_};
  }
  void purge_input() override { in_.clear(); }
  void modem_control(int bits) override { mcr_ = bits; }
  int wait_fd() const override { return -1; }
  int child_fd() override { return -1; }
  CallerLine caller_line() const override { return {}; }
  void caller_gone() override { carrier_ = false; }

 private:
  std::deque<std::uint8_t> in_;
  std::string out_;
  bool carrier_ = true;
  bool drop_when_drained_ = false;
  int inits_ = 0, releases_ = 0, mcr_ = 3;
};

}  // namespace vk
