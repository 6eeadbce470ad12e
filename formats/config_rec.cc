#include "formats/config_rec.h"

#include "formats/bytes.h"

namespace vk {

std::string encode(const config_rec& r) {
  std::string out(config_rec_size, '\0');
  put_i16(out, 0, r.new_point);
  put_i16(out, 2, r.file_point);
  put_i16(out, 4, r.pay_down);
  put_i16(out, 6, r.port);
  put_i32(out, 8, r.min_k);
  put_text(out, 12, 40, r.up_dir);
  put_text(out, 52, 40, r.upload_log);
  put_text(out, 92, 40, r.down_log);
  put_text(out, 132, 40, r.system_log);
  put_i16(out, 172, r.update_type);
  put_i16(out, 174, r.pay_up);
  put_i16(out, 176, r.exempt);
  put_i16(out, 178, r.date_mode);
  put_i16(out, 180, r.count_mode);
  put_text(out, 182, 120, r.tape_command);
  put_i16(out, 302, r.tape_enable_mode);
  put_text(out, 304, 40, r.dlog);
  put_i16(out, 344, r.bbs_type);
  put_text(out, 346, 40, r.dontwant);
  put_i16(out, 386, r.pay_time);
  put_i16(out, 388, r.max_time);
  return out;
}

config_rec decode_config_rec(std::string_view b) {
  b = b.substr(0, config_rec_size);
  config_rec r;
  r.new_point = get_i16(b, 0);
  r.file_point = get_i16(b, 2);
  r.pay_down = get_i16(b, 4);
  r.port = get_i16(b, 6);
  r.min_k = get_i32(b, 8);
  r.up_dir = get_text(b, 12, 40);
  r.upload_log = get_text(b, 52, 40);
  r.down_log = get_text(b, 92, 40);
  r.system_log = get_text(b, 132, 40);
  r.update_type = get_i16(b, 172);
  r.pay_up = get_i16(b, 174);
  r.exempt = get_i16(b, 176);
  r.date_mode = get_i16(b, 178);
  r.count_mode = get_i16(b, 180);
  r.tape_command = get_text(b, 182, 120);
  r.tape_enable_mode = get_i16(b, 302);
  r.dlog = get_text(b, 304, 40);
  r.bbs_type = get_i16(b, 344);
  r.dontwant = get_text(b, 346, 40);
  r.pay_time = get_i16(b, 386);
  r.max_time = get_i16(b, 388);
  return r;
}

std::string new_config_file() { return std::string(config_rec_size, '\0'); }

}  // namespace vk
