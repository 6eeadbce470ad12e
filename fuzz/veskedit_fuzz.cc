// The record editor over any USERS.DIL, FILES.DIL and control file, with any
// keys: it ends, USERS.DIL keeps its length, and only whole records change;
// every FILES.DIL keeps its length or is purged to whole records.
//
// Input: a byte for the BBS type, then the control file, USERS.DIL, the two
// databases and the keys, separated by the byte pair FF FE.
#include <string>
#include <vector>

#include "formats/config_rec.h"
#include "formats/file_rec.h"
#include "formats/user_rec.h"
#include "fuzz/check.h"
#include "platform/clock.h"
#include "platform/mem_console.h"
#include "platform/mem_files.h"
#include "veskedit/veskedit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vk;
  if (size == 0) return 0;
  const int bbs_type = data[0] & 1;
  std::vector<std::string> parts;
  const std::string_view rest = fuzz::as_text(data + 1, size - 1);
  std::size_t from = 0;
  for (std::size_t at;
       parts.size() < 4 && (at = rest.find("\xff\xfe", from)) != std::string_view::npos;
       from = at + 2)
    parts.emplace_back(rest.substr(from, at - from));
  parts.resize(4);
  const std::string keys(rest.substr(std::min(from, rest.size())));

  MemFileSystem fs;
  config_rec c;
  c.bbs_type = static_cast<std::int16_t>(bbs_type);
  fs.put("VESKALIN.CFG", encode(c));
  fs.put("DF.CTL", parts[0]);
  fs.put("USERS.DIL", parts[1]);
  fs.put("C:\\A\\FILES.DIL", parts[2]);
  fs.put("C:\\B\\FILES.DIL", parts[3]);
  MemConsole con;
  con.push_keys(keys);
  FakeClock clock;
  Veskedit(con, fs, clock).run();

  const std::string users = fs.get("USERS.DIL").value_or("");
  fuzz::check(users.size() == parts[1].size());
  const std::size_t record = user_record_size(bbs_type);
  const std::size_t whole = users.size() / record * record;
  fuzz::check(users.substr(whole) == parts[1].substr(whole));
  for (int d = 0; d < 2; ++d) {
    const std::string& before = parts[2 + d];
    const std::string after = fs.get(d == 0 ? "C:\\A\\FILES.DIL" : "C:\\B\\FILES.DIL").value_or("");
    fuzz::check(after.size() == before.size() ||
                (after.size() % file_rec_size == 0 && after.size() <= before.size()));
  }
  return 0;
}
