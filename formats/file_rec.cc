#include "formats/file_rec.h"

#include "formats/bytes.h"

namespace vk {

std::string encode(const file_rec& r) {
  std::string out(file_rec_size, '\0');
  put_text(out, 0, 9, r.fname);
  put_text(out, 9, 40, r.up_name);
  put_i16(out, 49, r.point);
  return out;
}

file_rec decode_file_rec(std::string_view b) {
  b = b.substr(0, file_rec_size);
  file_rec r;
  r.fname = raw_fname(b);
  r.up_name = get_text(b, 9, 40);
  r.point = get_i16(b, 49);
  return r;
}

std::vector<file_rec> decode_file_recs(std::string_view bytes) {
  std::vector<file_rec> out;
  for (std::size_t at = 0; at + file_rec_size <= bytes.size(); at += file_rec_size)
    out.push_back(decode_file_rec(bytes.substr(at, file_rec_size)));
  return out;
}

}  // namespace vk
