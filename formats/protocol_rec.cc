/*
 * Maps a protocol record to its bytes through one field table used for both reading and writing,
 * and builds a new table file by repeating one encoded blank record protocol_count times.
 */
#include "formats/protocol_rec.h"

#include "formats/bytes.h"

namespace vk {
namespace {

std::size_t word_offset(std::size_t direction, std::size_t word) {
  // The key byte and two 40-character texts fill the first 81 bytes. All words of direction 0 come
  // before those of direction 1.
  return 81 + direction * command_words * command_word_size + word * command_word_size;
}

constexpr auto fields = [](auto& f, auto& r) {
  f.u8(0, r.pro_key);
  f.text(1, 40, r.pname);
  f.text(41, 40, r.desc);
  for (std::size_t d = 0; d < 2; ++d)
    for (std::size_t w = 0; w < command_words; ++w)
      f.text(word_offset(d, w), command_word_size, r.p[d][w]);
  f.i16(561, r.batch);
  f.i16(563, r.log_type);
  f.i16(565, r.blind);
};

}  // namespace

std::string encode(const protocol_rec& r) { return encode_record(r, protocol_rec_size, fields); }

protocol_rec decode_protocol_rec(std::string_view b) {
  return decode_record<protocol_rec>(b, protocol_rec_size, fields);
}

std::vector<protocol_rec> decode_protocol_table(std::string_view bytes) {
  // Bytes past the last of protocol_count records are cut off before decoding; a shorter file is
  // passed on whole.
  return decode_records(bytes.substr(0, protocol_count * protocol_rec_size), protocol_rec_size,
                        decode_protocol_rec);
}

protocol_rec new_protocol_rec() {
  protocol_rec r;
  // The text fields of a new record hold blanks rather than being empty.
  r.pname = std::string(38, ' ');
  r.desc = std::string(38, ' ');
  for (auto& direction : r.p)
    for (auto& word : direction) word = std::string(command_word_size - 1, ' ');
  r.batch = 1;
  return r;
}

std::string new_protocol_file() {
  std::string one = encode(new_protocol_rec());
  std::string out;
  for (std::size_t i = 0; i < protocol_count; ++i) out += one;
  return out;
}

}  // namespace vk
