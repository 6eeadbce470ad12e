#include "formats/telnet.h"

#include <algorithm>

namespace vk {

namespace {

// What the door does itself, and what it lets the client do.
bool door_does(std::uint8_t option) {
  return option == telnet::echo || option == telnet::sga || option == telnet::binary;
}
bool client_may(std::uint8_t option) { return option == telnet::binary || option == telnet::sga; }

void command(std::string* out, std::uint8_t verb, std::uint8_t option) {
  out->push_back(static_cast<char>(telnet::iac));
  out->push_back(static_cast<char>(verb));
  out->push_back(static_cast<char>(option));
}

}  // namespace

std::string TelnetCodec::offer() {
  std::string out;
  for (std::uint8_t option : {telnet::echo, telnet::sga, telnet::binary}) {
    if (us_[option] != no) continue;
    us_[option] = want_yes;
    command(&out, telnet::will, option);
  }
  if (him_[telnet::binary] == no) {
    him_[telnet::binary] = want_yes;
    command(&out, telnet::do_, telnet::binary);
  }
  return out;
}

// Each side of an option: a request that changes nothing is not answered,
// and an answer to the door's own request is not answered again, so two
// parties can never keep each other busy.
void TelnetCodec::negotiate(std::uint8_t verb, std::uint8_t option, std::string* reply) {
  const bool mine = verb == telnet::do_ || verb == telnet::dont;
  const bool on = verb == telnet::do_ || verb == telnet::will;
  Q& q = mine ? us_[option] : him_[option];
  const bool allowed = mine ? door_does(option) : client_may(option);
  const std::uint8_t agree = mine ? telnet::will : telnet::do_;
  const std::uint8_t refuse = mine ? telnet::wont : telnet::dont;
  if (on) {
    switch (q) {
      case no:
        if (allowed) {
          q = yes;
          command(reply, agree, option);
        } else {
          command(reply, refuse, option);
        }
        break;
      case yes:
        break;
      case want_no:
        q = no;
        break;  // our refusal crossed its request
      case want_yes:
        q = yes;
        break;  // the answer to our offer
    }
  } else {
    switch (q) {
      case no:
        break;
      case yes:
        q = no;
        command(reply, refuse, option);
        break;
      case want_no:
      case want_yes:
        q = no;
        break;
    }
  }
}

int TelnetCodec::data_byte(std::uint8_t byte, bool keys) {
  const bool cr_pair = after_cr_ && (byte == '\n' || byte == 0);
  if (keys) {
    after_cr_ = byte == '\r';
    return cr_pair ? -1 : byte;
  }
  if (binary_in()) {
    after_cr_ = false;
    return byte;
  }
  after_cr_ = byte == '\r';
  return cr_pair && byte == 0 ? -1 : byte;
}

int TelnetCodec::take(std::uint8_t byte, bool keys, std::string* reply) {
  switch (state_) {
    case Parse::data:
      if (byte == telnet::iac) {
        state_ = Parse::iac;
        return -1;
      }
      return data_byte(byte, keys);
    case Parse::iac:
      state_ = Parse::data;
      if (byte == telnet::iac) {
        after_cr_ = false;
        return 0xFF;
      }
      if (byte >= telnet::will) {
        verb_ = byte;
        state_ = Parse::option;
      } else if (byte == telnet::sb) {
        sub_length_ = 0;
        state_ = Parse::sub;
      }
      // Any other command (NOP, GA, AYT, BRK, ...) is taken out and
      // passed over.
      return -1;
    case Parse::option:
      state_ = Parse::data;
      negotiate(verb_, byte, reply);
      return -1;
    case Parse::sub:
      if (byte == telnet::iac) {
        state_ = Parse::sub_iac;
      } else if (++sub_length_ >= telnet::max_subnegotiation) {
        state_ = Parse::data;
      }
      return -1;
    case Parse::sub_iac:
      if (byte == telnet::iac) {  // a 0xFF inside the subnegotiation
        state_ = ++sub_length_ >= telnet::max_subnegotiation ? Parse::data : Parse::sub;
        return -1;
      }
      if (byte == telnet::se) {
        state_ = Parse::data;
        return -1;
      }
      // IAC and anything else ends the subnegotiation and is that command.
      state_ = Parse::iac;
      return take(byte, keys, reply);
  }
  return -1;
}

void TelnetCodec::decode_data(std::string_view bytes, std::string* data, std::string* reply) {
  // The next IAC and the next CR at or after `from`, each found with one
  // memchr and looked for again only once passed: a search for either of
  // two bytes at once goes a byte at a time, and made the decoder as dear
  // as the protocol program it serves.
  const auto next = [&](char byte, std::size_t from) {
    const std::size_t at = bytes.find(byte, from);
    return at == std::string_view::npos ? bytes.size() : at;
  };
  std::size_t next_iac = next('\xff', 0), next_cr = next('\r', 0);
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Plain runs go across whole; only IAC, CR and what follows them need
    // a look of their own.
    if (state_ == Parse::data && !after_cr_) {
      if (next_iac < i) next_iac = next('\xff', i);
      if (next_cr < i) next_cr = next('\r', i);
      const std::size_t stop = std::min(next_iac, next_cr);
      data->append(bytes.substr(i, stop - i));
      i = stop;
      if (i == bytes.size()) break;
      // A doubled IAC is a data byte 0xFF; a run of them (a file's run of
      // 0xFF) goes across at once.
      if (bytes[i] == '\xff' && i + 1 < bytes.size() && bytes[i + 1] == '\xff') {
        std::size_t end = i;
        while (end + 1 < bytes.size() && bytes[end] == '\xff' && bytes[end + 1] == '\xff') end += 2;
        data->append((end - i) / 2, '\xff');
        i = end;
        continue;
      }
    }
    int b = take(static_cast<std::uint8_t>(bytes[i++]), false, reply);
    if (b >= 0) data->push_back(static_cast<char>(b));
  }
}

void TelnetCodec::put(std::uint8_t byte, std::string* out) {
  if (cr_held_) {
    cr_held_ = false;
    out->push_back('\r');
    if (byte != '\n') out->push_back('\0');
  }
  if (byte == telnet::iac) {
    out->append("\xff\xff");
  } else if (byte == '\r' && !binary_out()) {
    cr_held_ = true;
  } else {
    out->push_back(static_cast<char>(byte));
  }
}

void TelnetCodec::encode(std::string_view bytes, std::string* out) {
  if (binary_out() && !cr_held_) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      std::size_t stop = bytes.find('\xff', i);
      if (stop == std::string_view::npos) stop = bytes.size();
      out->append(bytes.substr(i, stop - i));
      if (stop < bytes.size()) out->append("\xff\xff");
      i = stop + 1;
    }
    return;
  }
  for (char c : bytes) put(static_cast<std::uint8_t>(c), out);
}

void TelnetCodec::end_output(std::string* out) {
  if (!cr_held_) return;
  cr_held_ = false;
  out->append(std::string_view("\r\0", 2));
}

}  // namespace vk
