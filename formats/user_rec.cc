/*
 * Turns user records into bytes and back. Each structure has one list of fields and offsets, which
 * both its encoder and its decoder walk, so the two directions cannot drift apart. bbs_type
 * decides only whether the totals follow the plain record, and user_record_size is the one place
 * that choice is made.
 */
#include "formats/user_rec.h"

#include "formats/bytes.h"

namespace vk {

namespace {

// Generic in both parameters, so the same list serves a record being read and one being filled.
constexpr auto user_fields = [](auto& f, auto& r) {
  f.text(0, 40, r.name);
  f.i16(40, r.credit);
  f.i16(42, r.down);
};

// At 44 in the record, after its user_rec.
constexpr auto totals_fields = [](auto& f, auto& t) {
  // Offsets count from the start of the totals, not of the whole record: k_down is at 2 here and
  // at 44 + 2 = 46 in the file.
  f.u16(0, t.k_up);
  f.u16(2, t.k_down);
  f.u16(4, t.f_up);
  f.u16(6, t.f_down);
};

}  // namespace

std::string encode(const user_rec& r) { return encode_record(r, user_rec_size, user_fields); }

std::string encode(const user_totals& t) {
  return encode_record(t, user_totals_size, totals_fields);
}

user_rec decode_user_rec(std::string_view b) {
  return decode_record<user_rec>(b, user_rec_size, user_fields);
}

user_totals decode_user_totals(std::string_view b) {
  return decode_record<user_totals>(b, user_totals_size, totals_fields);
}

std::size_t user_record_size(int bbs_type) {
  return bbs_type == 1 ? user_rec_size + user_totals_size : user_rec_size;
}

std::vector<user_entry> decode_users(std::string_view bytes, int bbs_type) {
  const std::size_t size = user_record_size(bbs_type);
  return decode_records(bytes, size, [size](std::string_view rec) {
    user_entry e;
    // The whole record may be passed even at 52 bytes, since the fields of user_rec end at 44. In
    // the plain layout the totals keep their zeros.
    e.user = decode_user_rec(rec);
    if (size > user_rec_size) e.totals = decode_user_totals(rec.substr(user_rec_size));
    return e;
  });
}

std::string encode_user(const user_entry& e, int bbs_type) {
  std::string out = encode(e.user);
  if (user_record_size(bbs_type) > user_rec_size) out += encode(e.totals);
  return out;
}

std::string new_user_file(int bbs_type) { return std::string(user_record_size(bbs_type), '\0'); }

}  // namespace vk
