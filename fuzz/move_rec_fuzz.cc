// Any bytes read as VESKMOVE's settings file give a record that writes back
// as 120 bytes and reads back the same.
#include "formats/move_rec.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vk;
  std::string bytes = encode(decode_move_rec(fuzz::as_text(data, size)));
  fuzz::check(bytes.size() == move_rec_size);
  fuzz::check(encode(decode_move_rec(bytes)) == bytes);
  return 0;
}
