// Any bytes read as a protocol file give at most 16 whole records, each of
// which writes back as 567 bytes and reads back the same.
#include "formats/protocol_rec.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vk;
  std::vector<protocol_rec> table = decode_protocol_table(fuzz::as_text(data, size));
  fuzz::check(table.size() <= protocol_count && table.size() * protocol_rec_size <= size);
  for (const protocol_rec& rec : table) {
    std::string bytes = encode(rec);
    fuzz::check(bytes.size() == protocol_rec_size);
    fuzz::check(encode(decode_protocol_rec(bytes)) == bytes);
  }
  return 0;
}
