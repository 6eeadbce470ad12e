// Any bytes read as a configuration file give a record that writes back as
// 390 bytes and reads back the same.
#include "formats/config_rec.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vk;
  config_rec rec = decode_config_rec(fuzz::as_text(data, size));
  std::string bytes = encode(rec);
  fuzz::check(bytes.size() == config_rec_size);
  fuzz::check(encode(decode_config_rec(bytes)) == bytes);
  return 0;
}
