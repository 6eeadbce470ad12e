// Any text read as sz's or rz's report, in any pieces, gives the same fates
// as read whole, and never a file done that the text does not report done:
// a file sent whole needs its "Sending: NAME" followed by a "Bytes Sent:"
// count, one received needs its "Receiving: NAME" followed by what rz only
// says after a whole file (the next file, a skip or the transfer complete).
//
// Bytes from 0xF0 up stand for the texts the reports are made of, so that
// the fuzzer meets them in every order.
#include <string>

#include "dszlog/lrzsz_report.h"
#include "fuzz/check.h"

namespace {

constexpr const char* words[16] = {
    "Sending: ",
    "Receiving: ",
    "Bytes Sent:",
    "   BPS:",
    "/",
    "\r",
    "\n",
    "sz: skipped: ",
    "Transfer complete",
    "caught signal 13; exiting",
    "file exists, skipped: ",
    "Retry 0: Bad CRC",
    "cannot open ",
    "rz: x removed.",
    "Transfer incomplete",
    " 12345",
};

// True when `text` holds `first` and, somewhere after it, one of `then`.
bool followed(std::string_view text, const std::string& first,
              std::initializer_list<std::string_view> then) {
  for (std::size_t at = text.find(first); at != std::string_view::npos;
       at = text.find(first, at + 1)) {
    std::string_view rest = text.substr(at + first.size());
    for (std::string_view t : then) {
      if (rest.find(t) != std::string_view::npos) return true;
    }
  }
  return false;
}

std::vector<vk::FileFate> read(vk::LrzszReport::Side side, std::string_view text,
                               std::size_t step) {
  vk::LrzszReport report(side);
  std::vector<vk::FileFate> out;
  for (std::size_t i = 0; i < text.size(); i += step) {
    report.feed(text.substr(i, step));
    for (vk::FileFate& f : report.take()) out.push_back(std::move(f));
  }
  report.finish();
  for (vk::FileFate& f : report.take()) out.push_back(std::move(f));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vk;
  if (size == 0) return 0;
  const LrzszReport::Side side = data[0] & 1 ? LrzszReport::Side::receive : LrzszReport::Side::send;
  const std::size_t step = 1 + (data[0] >> 1);
  std::string text;
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] >= 0xF0)
      text += words[data[i] - 0xF0];
    else
      text += static_cast<char>(data[i]);
  }

  std::vector<FileFate> whole = read(side, text, text.size() + 1);
  fuzz::check(read(side, text, step) == whole);
  for (const FileFate& f : whole) {
    fuzz::check(!f.name.empty());
    if (f.outcome != FileFate::Outcome::done) continue;
    if (side == LrzszReport::Side::send) {
      fuzz::check(followed(text, "Sending: " + f.name, {"Bytes Sent:"}));
    } else {
      fuzz::check(
          followed(text, "Receiving: " + f.name,
                   {"Receiving: ", "Transfer complete", "skipped: ", "skipping ", "cannot open "}));
    }
  }
  return 0;
}
