// A telnet client's decoder on the caller's end of a door's telnet link,
// for a program run behind it (a protocol peer such as rz or sz): 0xFF is
// doubled towards the door and the door's commands are taken out of what
// it sends, by the same relay the door uses, with a client's codec.
#pragma once

#include <string>

#include "formats/telnet.h"
#include "platform/telnet_relay.h"
#include "testing/bbs_fixture.h"

namespace vk::testing {

struct TelnetCaller {
  // binary: the client agrees to binary both ways, as a client asked for
  // it does; otherwise both ends stay in the network virtual terminal's
  // mode (CR NUL for a CR).
  TelnetCaller(DoorProcess& door, bool binary) {
    TelnetCodec client;
    if (binary) {
      std::string ignored;
      client.decode_data(std::string("\xff\xfb\x00\xff\xfd\x00", 6), &ignored, &ignored);
      door.send(std::string("\xff\xfd\x00\xff\xfb\x00", 6));
    }
    codec = client;
    socket = door.caller_fd();
  }
  // Starts the relay once the door's transfer is under way: the program's
  // end of it.
  int start() { return fd = relay.start(socket, socket, codec); }
  TelnetCodec codec;
  TelnetRelay relay;
  int socket = -1, fd = -1;
};

}  // namespace vk::testing
