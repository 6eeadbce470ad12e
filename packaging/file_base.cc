/*
 * Builds test file areas on the host and zip archives of an exact length. An archive is assembled
 * in memory: the size asked for, less the fixed overhead, sets how much text the member gets, and
 * that text's CRC and length go into both headers. Writing an area is one pass over its files that
 * puts each on disk while gathering the listing and the records, which are written after the loop.
 * Errors come back as return values: an empty archive, false, or a message.
 */
#include "packaging/file_base.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "formats/bytes.h"
#include "formats/file_rec.h"

namespace vk {

namespace {

// The CRC-32 of zip (the reflected polynomial 0xEDB88320).
std::uint32_t crc32(std::string_view bytes) {
  // Built on the first call and kept for later ones: entry n is the CRC remainder of the single
  // byte n, worked out bit by bit.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  // The byte must be unsigned: a negative char would spread its sign bits over the CRC's upper
  // bits.
  for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

void put_u32(std::string& out, std::size_t offset, std::uint32_t value) {
  put_u16(out, offset, static_cast<std::uint16_t>(value & 0xFFFF));
  put_u16(out, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

// The fixed parts of the three records around one member.
constexpr std::size_t local_header = 30;
constexpr std::size_t central_header = 46;
constexpr std::size_t end_record = 22;

}  // namespace

// The name counts twice because it follows both the local and the central header. A 5-letter name
// with no data gives 30 + 5 + 46 + 5 + 22 = 108.
std::size_t zip_size(const std::string& member, std::size_t data) {
  return local_header + member.size() + data + central_header + member.size() + end_record;
}

std::string zip_archive(const std::string& member, std::size_t size) {
  const std::size_t fixed = zip_size(member, 0);
  // The first test must come first, since size - fixed is unsigned and would wrap. The other
  // limits are the widths of the length fields: 32 bits for data, 16 for the name.
  if (size < fixed || size - fixed > 0xFFFFFFFFu || member.size() > 0xFFFF) return "";
  const std::string line = "A stand-in for " + member + " on this BBS.\r\n";
  std::string data;
  while (data.size() < size - fixed) data += line;
  // The loop adds whole lines and may overshoot, so the last one is cut here. When size equals
  // fixed, the member is empty.
  data.resize(size - fixed);
  const std::uint32_t crc = crc32(data);
  const auto length = static_cast<std::uint32_t>(data.size());
  const auto name_length = static_cast<std::uint16_t>(member.size());
  // 1 January 1994, 00:00, in DOS form.
  constexpr std::uint16_t dos_time = 0;
  // Year since 1980, month and day packed as 7, 4 and 5 bits: 14 << 9 | 1 << 5 | 1 is 7201.
  constexpr std::uint16_t dos_date = ((1994 - 1980) << 9) | (1 << 5) | 1;

  std::string local(local_header, '\0');
  put_u32(local, 0, 0x04034B50u);
  put_u16(local, 4, 10);  // version needed: 1.0, a stored member
  put_u16(local, 10, dos_time);
  put_u16(local, 12, dos_date);
  put_u32(local, 14, crc);
  // Compressed and uncompressed length, equal because the member is stored.
  put_u32(local, 18, length);
  put_u32(local, 22, length);
  put_u16(local, 26, name_length);

  std::string central(central_header, '\0');
  put_u32(central, 0, 0x02014B50u);
  put_u16(central, 4, 10);  // made by: MS-DOS, version 1.0
  put_u16(central, 6, 10);
  put_u16(central, 12, dos_time);
  put_u16(central, 14, dos_date);
  put_u32(central, 16, crc);
  put_u32(central, 20, length);
  put_u32(central, 24, length);
  put_u16(central, 28, name_length);
  put_u32(central, 42, 0);  // the local header's offset

  const std::size_t central_offset = local_header + member.size() + data.size();
  std::string end(end_record, '\0');
  put_u32(end, 0, 0x06054B50u);
  put_u16(end, 8, 1);
  put_u16(end, 10, 1);
  put_u32(end, 12, static_cast<std::uint32_t>(central_header + member.size()));
  put_u32(end, 16, static_cast<std::uint32_t>(central_offset));

  return local + member + data + central + member + end;
}

bool write_host_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing first brings out errors still held in the buffer; a failed open also ends up here as
  // false.
  return static_cast<bool>(out.flush());
}

std::string write_area(const std::string& root, const FileArea& area, bool counters) {
  const std::string dir = root + "/" + area.dir;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // The directory's presence decides, not the result of creating it, so an existing one is
  // accepted.
  if (!std::filesystem::is_directory(dir, ec)) return "cannot make " + dir;
  std::string listing, database;
  for (const BaseFile& f : area.files) {
    listing += f.name + (counters ? " [000] " : "  ") + f.description + "\r\n";
    if (!f.more.empty()) listing += "                             | " + f.more + "\r\n";
    if (f.recorded) {
      file_rec rec;
      // Cut at the first dot; a name without one is kept whole.
      rec.fname = f.name.substr(0, f.name.find('.'));
      rec.up_name = f.up_name;
      rec.point = static_cast<std::int16_t>(f.point);
      database += encode(rec);
    }
    if (!write_host_file(dir + "/" + f.name, f.bytes.empty() ? std::string(f.size, 'x') : f.bytes))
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
