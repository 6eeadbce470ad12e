#include "formats/protocol_rec.h"

#include "formats/bytes.h"

namespace vk {
namespace {

std::size_t word_offset(std::size_t direction, std::size_t word) {
  return 81 + direction * command_words * command_word_size + word * command_word_size;
}

}  // namespace

std::string encode(const protocol_rec& r) {
  std::string out(protocol_rec_size, '\0');
  out[0] = r.pro_key;
  put_text(out, 1, 40, r.pname);
  put_text(out, 41, 40, r.desc);
  for (std::size_t d = 0; d < 2; ++d)
    for (std::size_t w = 0; w < command_words; ++w)
      put_text(out, word_offset(d, w), command_word_size, r.p[d][w]);
  put_i16(out, 561, r.batch);
  put_i16(out, 563, r.log_type);
  put_i16(out, 565, r.blind);
  return out;
}

protocol_rec decode_protocol_rec(std::string_view b) {
  b = b.substr(0, protocol_rec_size);
  protocol_rec r;
  r.pro_key = static_cast<char>(get_u8(b, 0));
  r.pname = get_text(b, 1, 40);
  r.desc = get_text(b, 41, 40);
  for (std::size_t d = 0; d < 2; ++d)
    for (std::size_t w = 0; w < command_words; ++w)
      r.p[d][w] = get_text(b, word_offset(d, w), command_word_size);
  r.batch = get_i16(b, 561);
  r.log_type = get_i16(b, 563);
  r.blind = get_i16(b, 565);
  return r;
}

std::vector<protocol_rec> decode_protocol_table(std::string_view bytes) {
  std::vector<protocol_rec> out;
  for (std::size_t at = 0; at + protocol_rec_size <= bytes.size() && out.size() < protocol_count;
       at += protocol_rec_size)
    out.push_back(decode_protocol_rec(bytes.substr(at, protocol_rec_size)));
  return out;
}

protocol_rec new_protocol_rec() {
  protocol_rec r;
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
