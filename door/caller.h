// The caller of the visit as the board's drop file gives them: who they
// are, how fast their line is, their security level and whether their
// terminal takes ANSI colour. Fixed for the visit once the drop file is read.
#pragma once

#include <cstdint>
#include <string>

#include "formats/drop_file.h"

namespace vk {

class Caller {
 public:
  Caller() = default;  // no drop file read yet: nameless, at the console
  explicit Caller(const drop_caller& from);

  // The name and city, at most drop_name_width characters each (name,
  // city).
  const std::string& name() const { return name_; }
  const std::string& city() const { return city_; }
  // Line speed; 0 for a caller at the local console (baud). 32 bits:
  // telnet links report 38400 or 115200, which a 16-bit int would turn
  // negative.
  std::int32_t baud() const { return baud_; }
  std::uint16_t secure() const { return secure_; }  // security level
  // The caller receives ANSI colour (ansi_mode 1; any other value is none).
  bool ansi() const { return ansi_; }

 private:
  std::string name_, city_;
  std::int32_t baud_ = 0;
  std::uint16_t secure_ = 0;
  bool ansi_ = false;
};

}  // namespace vk
