#include "formats/file_rec.h"

#include "formats/bytes.h"

namespace vk {

namespace {

// fname is read as raw_fname reads it: up to the first NUL, or all nine.
constexpr auto fields = [](auto& f, auto& r) {
  f.text(0, 9, r.fname);
  f.text(9, 40, r.up_name);
  f.i16(49, r.point);
};

}  // namespace

std::string encode(const file_rec& r) { return encode_record(r, file_rec_size, fields); }

file_rec decode_file_rec(std::string_view b) {
  return decode_record<file_rec>(b, file_rec_size, fields);
}

std::vector<file_rec> decode_file_recs(std::string_view bytes) {
  return decode_records(bytes, file_rec_size, decode_file_rec);
}

}  // namespace vk
