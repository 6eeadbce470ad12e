#include "formats/move_rec.h"

#include "formats/bytes.h"

namespace vk {

std::string encode(const move_rec& r) {
  std::string out(move_rec_size, '\0');
  put_text(out, 0, 40, r.scan);
  put_text(out, 40, 40, r.trash);
  put_text(out, 80, 40, r.allfile);
  return out;
}

move_rec decode_move_rec(std::string_view b) {
  b = b.substr(0, move_rec_size);
  move_rec r;
  r.scan = get_text(b, 0, 40);
  r.trash = get_text(b, 40, 40);
  r.allfile = get_text(b, 80, 40);
  return r;
}

std::string new_move_file() { return std::string(move_rec_size, '\0'); }

}  // namespace vk
