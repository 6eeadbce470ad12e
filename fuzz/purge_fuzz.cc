// Any bytes purged as FILES.DIL: DIL.BAK is every whole record, some of them
// marked deleted (only their first byte set to 0); FILES.DIL is the records
// of DIL.BAK not marked, in order; of each group of names equal ignoring
// case exactly one stays, the first that names an uploader, else the first.
#include <map>
#include <string>

#include "formats/file_rec.h"
#include "formats/text.h"
#include "fuzz/check.h"
#include "veskedit/veskedit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vk;
  const std::string_view dil = fuzz::as_text(data, size);
  const std::size_t count = size / file_rec_size;
  const Purged p = purge_records(std::string(dil));
  fuzz::check(p.backup.size() == count * file_rec_size);

  std::map<std::string, std::size_t> stays;  // upper-cased name: the record that must stay
  std::string kept;
  for (std::size_t r = 0; r < count; ++r) {
    const std::string_view in = dil.substr(r * file_rec_size, file_rec_size);
    const std::string_view out =
        std::string_view(p.backup).substr(r * file_rec_size, file_rec_size);
    fuzz::check(out.substr(1) == in.substr(1));
    fuzz::check(out[0] == in[0] || out[0] == '\0');
    if (out[0] != '\0') kept += out;
    const std::string name = to_upper(raw_fname(in));
    if (name.empty()) continue;
    auto [it, fresh] = stays.emplace(name, r);
    if (!fresh && dil[it->second * file_rec_size + 9] == '\0' && in[9] != '\0') it->second = r;
  }
  fuzz::check(p.kept == kept);
  std::size_t staying = 0;
  for (std::size_t r = 0; r < count; ++r) {
    if (p.backup[r * file_rec_size] == '\0') continue;
    ++staying;
    fuzz::check(stays.at(to_upper(raw_fname(dil.substr(r * file_rec_size)))) == r);
  }
  fuzz::check(staying == stays.size());
  return 0;
}
