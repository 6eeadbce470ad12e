// Any bytes read as USERS.DIL, under either layout (chosen by the first
// byte), give whole records that write back at their size.
#include "formats/user_rec.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vk;
  if (size == 0) return 0;
  const int bbs_type = data[0] & 1;
  std::string_view file = fuzz::as_text(data + 1, size - 1);
  std::vector<user_entry> users = decode_users(file, bbs_type);
  const std::size_t record = user_record_size(bbs_type);
  fuzz::check(users.size() == file.size() / record);
  for (const user_entry& u : users) {
    std::string bytes = encode_user(u, bbs_type);
    fuzz::check(bytes.size() == record);
    std::vector<user_entry> again = decode_users(bytes, bbs_type);
    fuzz::check(again.size() == 1 && encode_user(again[0], bbs_type) == bytes);
  }
  return 0;
}
