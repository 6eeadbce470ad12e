// What the state of every batch tool (VESKSET, VESKUSER, CNTPREP, VESKMOVE)
// begins with: the backends it runs on, and whether its title screen
// pauses. batch_main makes a tool from these and sets title_pause.
#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"

namespace vk {

struct BatchTool {
  BatchTool(FileSystem& fs, Console& con, Clock& clock) : fs(fs), con(con), clock(clock) {}

  FileSystem& fs;
  Console& con;
  Clock& clock;
  bool title_pause = true;  // false: the title screen is shown without its pause (--no-pauses)
};

}  // namespace vk
