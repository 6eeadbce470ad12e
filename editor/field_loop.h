// The field a screen's loop is on.
#pragma once

#include "editor/key_code.h"

namespace vk {

// The field a screen's loop is on (the tools' `select`), from 1. A field
// left with PgUp steps the loop back by two, as the loop then steps on by
// one, and to `wrap_to` (`last_select`) when that falls below 1.
class FieldLoop {
 public:
  explicit FieldLoop(int wrap_to) : wrap_to_(wrap_to) {}

  int field() const { return field_; }
  void go_to(int field) { field_ = field; }
  // The PgUp rule, applied when the last field was left with PgUp.
  void step_back_on(KeyCode left_with) {
    if (left_with != KeyCode::pgup) return;
    field_ -= 2;
    if (field_ < 1) field_ = wrap_to_;
  }

 private:
  int field_ = 1;
  int wrap_to_;
};

}  // namespace vk
