#include "formats/user_rec.h"

#include "formats/bytes.h"

namespace vk {

std::string encode(const user_rec& r) {
  std::string out(user_rec_size, '\0');
  put_text(out, 0, 40, r.name);
  put_i16(out, 40, r.credit);
  put_i16(out, 42, r.down);
  return out;
}

std::string encode(const user_totals& t) {
  std::string out(user_totals_size, '\0');
  put_u16(out, 0, t.k_up);
  put_u16(out, 2, t.k_down);
  put_u16(out, 4, t.f_up);
  put_u16(out, 6, t.f_down);
  return out;
}

user_rec decode_user_rec(std::string_view b) {
  b = b.substr(0, user_rec_size);
  user_rec r;
  r.name = get_text(b, 0, 40);
  r.credit = get_i16(b, 40);
  r.down = get_i16(b, 42);
  return r;
}

user_totals decode_user_totals(std::string_view b) {
  user_totals t;
  t.k_up = get_u16(b, 0);
  t.k_down = get_u16(b, 2);
  t.f_up = get_u16(b, 4);
  t.f_down = get_u16(b, 6);
  return t;
}

std::size_t user_record_size(int bbs_type) {
  return bbs_type == 1 ? user_rec_size + user_totals_size : user_rec_size;
}

std::vector<user_entry> decode_users(std::string_view bytes, int bbs_type) {
  const std::size_t size = user_record_size(bbs_type);
  std::vector<user_entry> out;
  for (std::size_t at = 0; at + size <= bytes.size(); at += size) {
    std::string_view rec = bytes.substr(at, size);
    user_entry e;
    e.user = decode_user_rec(rec);
    if (size > user_rec_size) e.totals = decode_user_totals(rec.substr(user_rec_size));
    out.push_back(std::move(e));
  }
  return out;
}

std::string encode_user(const user_entry& e, int bbs_type) {
  std::string out = encode(e.user);
  if (user_record_size(bbs_type) > user_rec_size) out += encode(e.totals);
  return out;
}

std::string new_user_file(int bbs_type) { return std::string(user_record_size(bbs_type), '\0'); }

}  // namespace vk
