/*
 * Builds a file area straight on the host: one pass over the files writes each of them while the
 * listing text and the encoded records gather in memory, and these two go to disk last, so a
 * failure part way leaves the earlier files behind without them.
 */
#include "packaging/file_base.h"

#include <filesystem>
#include <fstream>

#include "formats/file_rec.h"

namespace vk {

bool write_host_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing here brings a late write error into the stream's state while it can still be
  // returned; the destructor would drop it.
  return static_cast<bool>(out.flush());
}

std::string write_area(const std::string& root, const FileArea& area, bool counters) {
  const std::string dir = root + "/" + area.dir;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!std::filesystem::is_directory(dir, ec)) return "cannot make " + dir;
  std::string listing, database;
  for (const BaseFile& f : area.files) {
    listing += f.name + (counters ? " [000] " : "  ") + f.description + "\r\n";
    if (!f.more.empty()) listing += "                             | " + f.more + "\r\n";
    if (f.recorded) {
      file_rec rec;
      // Cuts at the first dot: "A.B.C" gives "A", and a name without a dot stays whole.
      rec.fname = f.name.substr(0, f.name.find('.'));
      rec.up_name = f.up_name;
      rec.point = static_cast<std::int16_t>(f.point);
      database += encode(rec);
    }
    if (!write_host_file(dir + "/" + f.name, std::string(f.size, 'x')))
      return "cannot create files in " + dir;
  }
  if (!write_host_file(dir + "/FILES.BBS", listing) ||
      !write_host_file(dir + "/FILES.DIL", database))
    return "cannot write " + dir;
  return "";
}

std::string control_line(const FileArea& area) {
  return area.listed + "  " + area.comment + "\r\n";
}

}  // namespace vk
