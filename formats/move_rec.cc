/*
 * Lays out three 40-byte text fields back to back in one table that both encode and
 * decode_move_rec use, so writing and reading agree on offsets.
 */
#include "formats/move_rec.h"

#include "formats/bytes.h"

namespace vk {

namespace {

constexpr auto fields = [](auto& f, auto& r) {
  f.text(0, 40, r.scan);
  f.text(40, 40, r.trash);
  f.text(80, 40, r.allfile);
};

}  // namespace

std::string encode(const move_rec& r) { return encode_record(r, move_rec_size, fields); }

move_rec decode_move_rec(std::string_view b) {
  return decode_record<move_rec>(b, move_rec_size, fields);
}

std::string new_move_file() { return std::string(move_rec_size, '\0'); }

}  // namespace vk
