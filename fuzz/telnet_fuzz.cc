// Any byte stream from a caller's telnet client: taken as keys or as data,
// whole or split anywhere, the codec gives the same data, answers only with
// whole option commands, and what it sends decodes back to what was sent.
#include <string>

#include "formats/telnet.h"
#include "fuzz/check.h"

namespace {

bool whole_commands(const std::string& reply) {
  if (reply.size() % 3 != 0) return false;
  for (std::size_t i = 0; i < reply.size(); i += 3) {
    auto verb = static_cast<std::uint8_t>(reply[i + 1]);
    if (static_cast<std::uint8_t>(reply[i]) != vk::telnet::iac || verb < vk::telnet::will)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vk;
  std::string_view text = fuzz::as_text(data, size);
  std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);

  TelnetCodec start;
  start.offer();

  TelnetCodec keys = start;
  std::string key_data, key_reply;
  for (char c : text) {
    int k = keys.take_key(static_cast<std::uint8_t>(c), &key_reply);
    fuzz::check(k >= -1 && k <= 255);
    if (k >= 0) key_data.push_back(static_cast<char>(k));
  }
  fuzz::check(whole_commands(key_reply));
  fuzz::check(key_data.size() <= text.size());

  TelnetCodec whole = start, split = start;
  std::string whole_data, whole_reply, split_data, split_reply;
  whole.decode_data(text, &whole_data, &whole_reply);
  split.decode_data(text.substr(0, cut), &split_data, &split_reply);
  split.decode_data(text.substr(cut), &split_data, &split_reply);
  fuzz::check(whole_data == split_data && whole_reply == split_reply);
  fuzz::check(whole_reply == key_reply);  // the same requests, the same answers

  // The door's output after this negotiation, read by a client that agreed
  // to the same binary setting.
  TelnetCodec client;
  std::string ignored;
  if (whole.binary_out()) {
    std::string will_binary = "\xff\xfb";
    will_binary.push_back('\0');
    client.decode_data(will_binary, &ignored, &ignored);
  }
  std::string wire, back;
  whole.encode(text, &wire);
  whole.end_output(&wire);
  client.decode_data(wire, &back, &ignored);
  fuzz::check(back == text);
  return 0;
}
