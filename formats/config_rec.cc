/*
 * Ties each member of config_rec to its byte offset in one field list, which encode runs to write
 * a record and decode_config_rec to read one.
 */
#include "formats/config_rec.h"

#include "formats/bytes.h"

namespace vk {

namespace {

// The fields lie end to end: each offset is the one before plus that field's width, as 182 + 120 =
// 302, and the last ends at 388 + 2 = 390.
constexpr auto fields = [](auto& f, auto& r) {
  f.i16(0, r.new_point);
  f.i16(2, r.file_point);
  f.i16(4, r.pay_down);
  f.i16(6, r.port);
  f.i32(8, r.min_k);
  f.text(12, 40, r.up_dir);
  f.text(52, 40, r.upload_log);
  f.text(92, 40, r.down_log);
  f.text(132, 40, r.system_log);
  f.i16(172, r.update_type);
  f.i16(174, r.pay_up);
  f.i16(176, r.exempt);
  f.i16(178, r.date_mode);
  f.i16(180, r.count_mode);
  f.text(182, 120, r.tape_command);
  f.i16(302, r.tape_enable_mode);
  f.text(304, 40, r.dlog);
  f.i16(344, r.bbs_type);
  f.text(346, 40, r.dontwant);
  f.i16(386, r.pay_time);
  f.i16(388, r.max_time);
};

}  // namespace

std::string encode(const config_rec& r) { return encode_record(r, config_rec_size, fields); }

config_rec decode_config_rec(std::string_view b) {
  return decode_record<config_rec>(b, config_rec_size, fields);
}

std::string new_config_file() { return std::string(config_rec_size, '\0'); }

}  // namespace vk
