// Any bytes read as FILES.DIL give one record per whole 51 bytes, each of
// which writes back as 51 bytes and reads back the same.
#include "formats/file_rec.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vk;
  std::vector<file_rec> recs = decode_file_recs(fuzz::as_text(data, size));
  fuzz::check(recs.size() == size / file_rec_size);
  for (const file_rec& rec : recs) {
    std::string bytes = encode(rec);
    fuzz::check(bytes.size() == file_rec_size);
    fuzz::check(encode(decode_file_rec(bytes)) == bytes);
    fuzz::check(decode_file_rec(bytes).fname.size() <= 8);
  }
  return 0;
}
