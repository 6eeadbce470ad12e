// The caller's link: what the door asks of the serial driver.
//
// For config.port n (1 to 4) the environment variable VESKALIN_COM<n> names
// the link: "fd:N" an inherited bidirectional descriptor (socket or
// terminal; carrier while the peer has not closed), "stdio" the caller on
// descriptors 0 and 1 (end of input is a lost carrier), a path a terminal
// device opened raw (carrier from the modem status lines where reported,
// else a hang-up counts as lost carrier). "telnet:fd:N" and "telnet:stdio"
// are those links with the telnet protocol spoken on them (the door's
// offer at the start, commands taken out of the keys, 0xFF doubled, child
// programs behind a relay: formats/telnet.h, telnet_relay.h). Unset, the
// port is /dev/ttyS<n-1>. The door may instead take the link a drop file
// names (a LinkSetting of its own).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.h"

namespace vk {

struct LinkStatus {
  bool data_ready = false;
  bool carrier = false;
};

class Link {
 public:
  virtual ~Link() = default;

  // Takes the port (again, after a child program had it).
  virtual bool initialise() = 0;
  // Lets go of the port while a child program uses it: the door reads
  // nothing from the link until initialise.
  virtual void release() = 0;

  virtual void send(std::uint8_t byte) = 0;
  void send(std::string_view bytes) {
    for (char c : bytes) send(static_cast<std::uint8_t>(c));
  }
  // Writes what send() has gathered. Every other operation of the link, and
  // its destruction, flushes first; a line written by the door is flushed
  // as it ends, so a byte never waits behind a pause of the door.
  virtual void flush() {}
  // The next received byte, or -1 when none is waiting. Never blocks.
  virtual int receive() = 0;
  // Line and modem status. Never blocks.
  virtual LinkStatus status() = 0;
  virtual void purge_input() = 0;
  // Modem-control register write: 0 drops DTR and RTS, 3 raises them. On a
  // socket, dropping DTR shuts the connection down.
  virtual void modem_control(int bits) = 0;

  // Descriptor a poll() for the caller's input waits on; -1 when none.
  virtual int wait_fd() const = 0;
  // Descriptor given to child programs as standard input and output; -1 when
  // the child keeps the door's own (a stdio link, where those are the link).
  // Asked for between release and initialise; on telnet it is the relay's
  // end, and initialise ends the relay.
  virtual int child_fd() = 0;
  // True when the link is the process's own standard input and output (then
  // there is no local screen and no local keyboard).
  virtual bool is_stdio() const { return false; }
  // The caller's connection as it is watched while a child program runs
  // (Processes::run): the descriptors the caller's bytes come in and go
  // out on; none for a link in memory.
  virtual CallerLine caller_line() const = 0;
  // The caller counts as gone from now on (the watch of a child program
  // found the line hung up, or not taking bytes): nothing more is sent or
  // read, and a relay still running is ended without waiting for it.
  virtual void caller_gone() = 0;
};

// A link to open, and where that choice came from.
struct LinkSetting {
  int port = 0;       // the COM port it serves, 1 to 4 (named in messages)
  std::string value;  // "fd:5", "stdio", "telnet:fd:5", "telnet:stdio", a device path
  // What chose it, for messages: "VESKALIN_COM1=fd:5", "VESKALIN_COM1
  // unset: /dev/ttyS0", "DOOR32.SYS line 2: telnet:fd:7".
  std::string source;
};

// The value of VESKALIN_COM<port>, when it is set.
std::optional<std::string> link_variable(int port);
// The link of a port as the environment configures it: VESKALIN_COM<port>,
// else /dev/ttyS<port-1>.
LinkSetting port_setting(int port);
// port_setting(port).value.
std::string link_spec(int port);
bool link_is_stdio(std::string_view setting);
// True when the process's standard input is a socket (a network
// connection handed over as standard input and output).
bool stdin_is_socket();

// Opens a link. On failure returns nullptr and sets *error to a message for
// the local screen naming the port and the setting's source; the door then
// treats the caller as gone (lost carrier).
std::unique_ptr<Link> open_link(const LinkSetting& setting, std::string* error);
// open_link(port_setting(port), error); a port outside 1 to 4 is refused.
std::unique_ptr<Link> open_link(int port, std::string* error);

// What would keep open_link from opening the link, looked at without
// opening it (opening a serial device raises DTR): a closed standard input
// or output, a descriptor not open or neither a socket nor a terminal, a
// device path that is not there, not a terminal or not readable and
// writable. Empty when the setting names something that is there.
std::string link_problem(const LinkSetting& setting);
std::string link_problem(int port);  // of port_setting(port)

}  // namespace vk
