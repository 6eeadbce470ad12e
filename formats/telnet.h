// The telnet protocol on the caller's link: what the caller's client sends
// is taken apart into data and commands, and what the door sends is made
// safe for it.
//
// Input: IAC IAC is one 0xFF data byte; every other command (two bytes), an
// option request (three) and a subnegotiation (IAC SB ... IAC SE, with
// IAC IAC inside) are taken out whole, however they are split across
// reads. Option requests are answered so that no request is ever answered
// twice in a row (each side of an option is in one of four states, as in the
// usual "Q method"): the door will ECHO, suppress GO-AHEAD and send BINARY,
// accepts the client's BINARY and SGA, and refuses everything else.
//
// Keys: CR LF, CR NUL and a lone CR are one CR (Enter). Data (a protocol
// program's input): bytes pass as sent, except that CR NUL is a CR while the
// client does not send in binary.
//
// Output: every 0xFF is doubled; while the door does not send in binary, a
// CR not followed by LF gets a NUL after it, as the network virtual
// terminal wants.
//
// The codec is a plain value (trivially copyable), so that a relay process
// working for the door can hand its state back as bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vk {

namespace telnet {
constexpr std::uint8_t se = 240, nop = 241, sb = 250, will = 251, wont = 252, do_ = 253, dont = 254,
                       iac = 255;
constexpr std::uint8_t binary = 0, echo = 1, sga = 3;
// The longest subnegotiation taken out; one that runs on without its
// IAC SE ends there, so a broken client cannot swallow every later key.
constexpr std::size_t max_subnegotiation = 1024;
}  // namespace telnet

class TelnetCodec {
 public:
  // The door's opening offer: WILL ECHO, WILL SGA, WILL BINARY, DO BINARY.
  std::string offer();

  // One byte from the caller: the data byte it is (0 to 255), or -1 when it
  // belongs to a command or is the LF or NUL after a CR. Answers to the
  // client's requests are appended to *reply, to go to the caller.
  int take_key(std::uint8_t byte, std::string* reply) { return take(byte, true, reply); }
  int take_data(std::uint8_t byte, std::string* reply) { return take(byte, false, reply); }
  // A run of bytes from the caller for a protocol program: the data is
  // appended to *data, the answers to *reply.
  void decode_data(std::string_view bytes, std::string* data, std::string* reply);

  // Bytes for the caller, appended to *out. A CR is held back until the
  // next byte shows whether it needs its NUL; end_output lets it go.
  void put(std::uint8_t byte, std::string* out);
  void encode(std::string_view bytes, std::string* out);
  void end_output(std::string* out);

  // Whether each direction is in binary: the door's output, the client's.
  bool binary_out() const { return us_[telnet::binary] == yes; }
  bool binary_in() const { return him_[telnet::binary] == yes; }
  bool will_echo() const { return us_[telnet::echo] == yes; }
  // True while a command or subnegotiation is taken apart.
  bool in_command() const { return state_ != Parse::data; }

 private:
  enum Q : std::uint8_t { no, yes, want_no, want_yes };
  enum class Parse : std::uint8_t { data, iac, option, sub, sub_iac };

  int take(std::uint8_t byte, bool keys, std::string* reply);
  int data_byte(std::uint8_t byte, bool keys);
  void negotiate(std::uint8_t verb, std::uint8_t option, std::string* reply);

  Parse state_ = Parse::data;
  std::uint8_t verb_ = 0;         // WILL, WONT, DO or DONT awaiting its option
  bool after_cr_ = false;         // the last data byte taken was a CR
  bool cr_held_ = false;          // a CR put but not yet written
  std::uint16_t sub_length_ = 0;  // bytes of the subnegotiation so far
  std::array<Q, 256> us_{};       // the door's side of each option
  std::array<Q, 256> him_{};      // the client's side
};

}  // namespace vk
