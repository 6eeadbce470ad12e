// What today's callers send and see, with the real program on a socketpair:
// the keys of their terminals (Backspace as DEL, arrow and function keys as
// escape sequences, split across reads), a terminal that speaks UTF-8, and
// names from drop files that carry terminal controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "testing/transfer_bbs.h"

namespace vk::testing {
namespace {

using namespace std::string_literals;

const char* offer_marker = "Download this file? (Y/n)  ";
const char* name_prompt = "Enter Filename for transfer\n\r";

// Sends the pieces one by one with a pause between them, so that the door
// reads each one by itself, as bytes come over a slow or busy network.
void send_apart(DoorProcess& door, const std::vector<std::string>& pieces) {
  for (const std::string& piece : pieces) {
    door.send(piece);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
}

struct TodaysCaller : ::testing::Test {
  TodaysCaller() { bbs.add_file("FILES\\A", "TETRIS.ZIP", 1000, {"TETRIS", "ANN UPLOADER", 1}); }
  TransferBbs bbs;
};

// Backspace sends DEL, the arrow keys CSI or SS3 sequences; a telnet
// command may come in the middle of one. None of it is typed into the name.
TEST_F(TodaysCaller, DelAndArrowKeysInAFileNameOverTelnet) {
  bbs.write_setup();
  DoorOptions options = bbs.options();
  options.telnet = true;
  DoorProcess door(bbs, options);
  std::size_t at = await(door, "<!> to QUIT");
  door.send("Z");
  at = await(door, name_prompt, at);
  send_apart(door, {"TETRIX", "\x7f", "S.Z", "\x1b", "[", "D", "\x1b\xff\xf1", "[C", "\x1bO", "A",
                    "\x1b[1;5", "D", "IP\r"});
  at = await(door, offer_marker, at);
  // The echo: the keys typed, DEL as a backspace, nothing of the arrows
  // (a NUL after each CR not followed by LF, as telnet's NVT wants).
  std::string typed = door.caller_bytes().substr(0, at);
  std::size_t prompt = typed.rfind(name_prompt) + std::string_view(name_prompt).size();
  EXPECT_EQ(plain(typed.substr(prompt, typed.find("Searching", prompt) - prompt)),
            "\0TETRIX\bS.ZIP\r\0\r\n"s);
  EXPECT_NE(plain(typed).find("TETRIS.ZIP  1000 Bytes"), std::string::npos);
  door.send("N");
  at = await(door, "[!] ABORT  ", at);

  // A lone ESC (the caller pressed Escape) holds nothing up: the name
  // typed after it is taken whole.
  door.send("A");
  at = await(door, name_prompt, at);
  send_apart(door, {"\x1b", "TETRIS.ZIP\r"});
  at = await(door, offer_marker, at);
  EXPECT_NE(plain(door.caller_bytes().substr(at - 200)).find("TETRIS.ZIP  1000 Bytes"),
            std::string::npos);
  door.send("N!");
  EXPECT_EQ(door.wait(), 0);
  EXPECT_EQ(plain(door.caller_bytes()).find("Selection not found"), std::string::npos);
}

// A caller whose terminal speaks UTF-8: the door's CP437 text (a protocol's
// description, the caller's name) arrives as UTF-8, the UTF-8 description
// typed is counted, echoed and stored as CP437, and the protocol program's
// bytes pass untouched.
TEST_F(TodaysCaller, AUtf8CallerSeesUtf8AndStoresCp437) {
  bbs.proto.desc = "Batch \xcd\xcd\xae\xaf M\x81nchen";
  bbs.proto.blind = 0;
  bbs.proto.p[1][1] = "";
  bbs.exitinfo.name = "J\x99RG M\x9aLLER";
  bbs.users.push_back({user_rec{"J\x99RG M\x9aLLER", 20, 0}, {}});
  // The program writes three bytes to the caller and receives UPL.ZIP.
  bbs.protocol_action("printf '\\200\\315\\377'; printf '%0123d' 0 > UPL.ZIP\n");
  bbs.protocol_log({log_line("Z", 123, bbs.path("UPLOAD/UPL.ZIP"))});
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options({"-u", "--charset=utf-8"}));
  std::size_t at = await(door, "<!> to QUIT");
  std::string menu = plain(door.caller_bytes().substr(0, at));
  EXPECT_NE(menu.find("Batch \xe2\x95\x90\xe2\x95\x90\xc2\xab\xc2\xbb M\xc3\xbcnchen"),
            std::string::npos)
      << menu;
  EXPECT_EQ(menu.find("\xcd\xcd"), std::string::npos) << "no CP437 byte goes out as it is";
  door.send("Z");
  at = await(door, "(All uploads must be identified prior to transfer)\n\r", at);
  door.send("UPL.ZIP\r");
  at = await(door, "Description? ", at);
  // Nine characters (18 bytes) are too short a description.
  door.send("\xc3\x84\xc3\x96\xc3\x9c\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f\xc3\xa9\xc3\xa8\r");
  at = await(door, "Please enter a londer description.\n\r", at);
  at = await(door, "Description? ", at);
  send_apart(door, {"Gr\xc3\xbc\xc3",
                    "\x9f"
                    "e aus K\xc3\xb6ln \xe2\x96",
                    "\x91\xe2\x96\x92", "\xe2\x96\x93 \xe2\x82\xac\r"});
  at = await(door, "[A]nother File  [!] Abort? \r\n", at);
  EXPECT_NE(door.caller_bytes().find("Gr\xc3\xbc\xc3\x9f"
                                     "e aus K\xc3\xb6ln \xe2\x96\x91\xe2\x96\x92\xe2\x96\x93 ?\r"),
            std::string::npos)
      << "the echo is UTF-8";
  door.send("S");
  EXPECT_EQ(door.wait(), 0);

  EXPECT_EQ(bbs.listing("UPLOAD"),
            "UPL.ZIP Gr\x81\xe1"
            "e aus K\x94ln \xb0\xb1\xb2 ?\r\n");
  EXPECT_NE(bbs.read("UP.LOG").value_or("").find("  ZMODEM  J\x99RG M\x9aLLER  UPL.ZIP 123 bytes"),
            std::string::npos);
  EXPECT_EQ(bbs.records("UPLOAD"), (std::vector<file_rec>{{"UPL", "J\x99RG M\x9aLLER", 3}}));
  EXPECT_NE(door.caller_bytes().find("\x80\xcd\xff"), std::string::npos)
      << "the protocol program's bytes are not translated";
}

// The control keys a caller types into a description reach neither the
// listing every later caller reads nor the echo; a NUL no longer cuts the
// description short, so the one below is long enough.
TEST_F(TodaysCaller, ControlKeysInADescriptionReachNoListing) {
  bbs.proto.blind = 0;
  bbs.proto.p[1][1] = "";
  bbs.protocol_action("printf '%0123d' 0 > UPL.ZIP\n");
  bbs.protocol_log({log_line("Z", 123, bbs.path("UPLOAD/UPL.ZIP"))});
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options({"-u"}));
  std::size_t at = await(door, "<!> to QUIT");
  door.send("Z");
  at = await(door, "(All uploads must be identified prior to transfer)\n\r", at);
  door.send("UPL.ZIP\r");
  at = await(door, "Description? ", at);
  at = await(door, "<\n\r", at);
  door.send("Ab\0cdefgh\x1b]0;x\a\x1a\x7fi\x1b[2J\x1b[5m!\r"s);
  at = await(door, "[A]nother File  [!] Abort? \r\n", at);
  std::string echo = door.caller_bytes().substr(at - 200);
  EXPECT_NE(echo.find(std::string(16, ' ') + "Abcdefgh]0;x\bi!\r"), std::string::npos) << echo;
  door.send("S");
  EXPECT_EQ(door.wait(), 0);
  EXPECT_EQ(bbs.listing("UPLOAD"), "UPL.ZIP Abcdefgh]0;i!\r\n");
}

// Terminal controls in the caller's name, from either of the door's own
// drop files, reach none of the places the name goes.
TEST(CallerNames, ControlBytesOfADropFileNameGoNowhere) {
  const std::string hostile = "EVIL\x1b[2J\x1b[31mRED\x1b]0;pwned\a";
  struct Case {
    const char* what;
    int bbs_type;
    std::string cleaned;
  };
  const Case cases[] = {
      {"EXITINFO.BBS", 0, "EVIL[2J[31mRED]0;pwned X"},
      {"DORINFO1.DEF", 1, "EVIL[2J[31mRED]0;pwned X"},
  };
  for (const Case& c : cases) {
    TransferBbs bbs;
    bbs.config.bbs_type = static_cast<std::int16_t>(c.bbs_type);
    bbs.proto.blind = 0;
    bbs.proto.p[1][1] = "";
    bbs.exitinfo.name = hostile + " \r\x1bX\x7f";
    bbs.protocol_action("printf '%0123d' 0 > UPL.ZIP\n");
    bbs.protocol_log({log_line("Z", 123, bbs.path("UPLOAD/UPL.ZIP"))});
    bbs.write_setup();
    DorInfo dorinfo;
    dorinfo.first = hostile;
    dorinfo.last = "\x1bX\x7f";
    bbs.write("DORINFO1.DEF", dorinfo_text(dorinfo));
    DoorProcess door(bbs, bbs.options({"-u"}));
    std::size_t at = await(door, "<!> to QUIT");
    door.send("Z");
    at = await(door, "(All uploads must be identified prior to transfer)\n\r", at);
    door.send("UPL.ZIP\r");
    at = await(door, "Description? ", at);
    door.send("A file with a name\rS");
    EXPECT_EQ(door.wait(), 0) << c.what;

    // The whole name, cleaned, wherever it is kept or shown.
    std::vector<user_entry> users = bbs.users_now();
    EXPECT_TRUE(std::any_of(users.begin(), users.end(), [&](const user_entry& u) {
      return u.user.name == c.cleaned;
    })) << c.what;
    EXPECT_EQ(bbs.records("UPLOAD"), (std::vector<file_rec>{{"UPL", c.cleaned, 3}})) << c.what;
    std::string up_log = bbs.read("UP.LOG").value_or("");
    EXPECT_NE(up_log.find("  ZMODEM  " + c.cleaned + "  UPL.ZIP 123 bytes\r\n"), std::string::npos)
        << c.what;
    std::string system_log = bbs.read("SYSTEM.LOG").value_or("");
    EXPECT_NE(system_log.find("  VESKALIN entered by " + c.cleaned + "\r\n"), std::string::npos)
        << c.what << ":\n"
        << system_log;
    EXPECT_NE(door.transcript().find(c.cleaned), std::string::npos) << c.what;

    // No byte of the name's controls anywhere: the files hold CR LF line
    // ends only, the screens no ESC of the name.
    auto clean = [](const std::string& text) {
      return std::none_of(text.begin(), text.end(), [](char ch) {
        auto b = static_cast<unsigned char>(ch);
        return b < 0x20 || b == 0x7f;
      });
    };
    for (const user_entry& u : users) EXPECT_TRUE(clean(u.user.name)) << c.what;
    for (const file_rec& r : bbs.records("UPLOAD")) EXPECT_TRUE(clean(r.up_name)) << c.what;
    for (const std::string& log : {up_log, system_log}) {
      for (std::size_t i = 0; i < log.size(); ++i) {
        auto b = static_cast<unsigned char>(log[i]);
        if (b == '\r') {
          EXPECT_EQ(log.substr(i, 2), "\r\n") << c.what << ": a CR splits a line";
        } else if (b != '\n') {
          EXPECT_TRUE(b >= 0x20 && b != 0x7f) << c.what << " " << int(b);
        }
      }
    }
    for (const std::string& screen : {door.transcript(), door.caller_bytes()}) {
      EXPECT_EQ(screen.find("\x1b[2J"), std::string::npos) << c.what;
      EXPECT_EQ(screen.find("\x1b]0;"), std::string::npos) << c.what;
      EXPECT_EQ(screen.find('\a'), std::string::npos) << c.what;
    }
  }
}

}  // namespace
}  // namespace vk::testing
