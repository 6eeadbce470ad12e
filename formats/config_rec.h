// The door's configuration file: one 390-byte record at offset 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vk {

constexpr std::size_t config_rec_size = 390;

struct config_rec {
  std::int16_t new_point = 0;         // 0: credit of a caller the door creates
  std::int16_t file_point = 0;        // 2: price of every file uploaded through the door
  std::int16_t pay_down = 0;          // 4: points paid to the uploader per download
  std::int16_t port = 0;              // 6: COM port 1-4, 0 for local use
  std::int32_t min_k = 0;             // 8: free kilobytes the upload drive must have
  std::string up_dir;                 // 12, char[40]
  std::string upload_log;             // 52, char[40]; empty: none
  std::string down_log;               // 92, char[40]
  std::string system_log;             // 132, char[40]; empty: none
  std::int16_t update_type = 0;       // 172: reserved, kept as read
  std::int16_t pay_up = 0;            // 174: credit per uploaded file
  std::int16_t exempt = 0;            // 176: exempt security level, 0 none
  std::int16_t date_mode = 0;         // 178: 1 puts "+++++ " on upload lines
  std::int16_t count_mode = 0;        // 180: 1 puts "[000] " on upload lines
  std::string tape_command;           // 182, char[120]: restore command, %1-%5
  std::int16_t tape_enable_mode = 0;  // 302: 0 off, 1 after each request, 2 before transfer
  std::string dlog;                   // 304, char[40]: DSZ log; empty means DSZLOG
  std::int16_t bbs_type = 0;          // 344: 0 EXITINFO.BBS, 1 DORINFO1.DEF
  std::string dontwant;               // 346, char[40]: empty means DONTWANT.DIL
  std::int16_t pay_time = 0;          // 386: upload time payback multiple 0-2
  std::int16_t max_time = 0;          // 388: reserved, kept as read

  bool operator==(const config_rec&) const = default;
};

// Exactly config_rec_size bytes.
std::string encode(const config_rec& rec);

// A short input (a truncated or hand-made file) reads as zero for every byte
// it lacks; bytes past the record are ignored.
config_rec decode_config_rec(std::string_view bytes);

// The contents of a new configuration file: 390 zero bytes.
std::string new_config_file();

}  // namespace vk
