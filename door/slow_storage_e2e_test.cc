// Files on tape: restored after each request or once before the transfer,
// the restore command's words, failures, and the copies removed at the end.
#include <gtest/gtest.h>

#include <algorithm>

#include "testing/transfer_bbs.h"

namespace vk::testing {
namespace {

struct Tape : ::testing::Test {
  Tape() {
    bbs.dirs = {"FILES\\A", "FILES\\TAPE |T01"};
    // Listed with their sizes; the files themselves are on the tape. (No
    // name holds another as the listing lookup counts it: Z would be in .ZIP.)
    for (const char* name : {"X", "Y", "W"}) {
      std::string file = std::string(name) + ".ZIP";
      bbs.add_file("FILES\\TAPE", file, -1, {name, "", 1}, file + " 3000 On tape");
      bbs.write("TAPES/T01/" + file, std::string(3000, name[0]));
    }
    // restore TAPE FILE DESTINATION: the file from the tape into place.
    bbs.write("restore",
              "#!/bin/sh\n"
              "d=$(dirname \"$0\")\n"
              "printf '%s\\n' \"$@\" --- >> \"$d/RESTORE.ARGS\"\n"
              "[ -f \"$d/RESTORE.FAIL\" ] && exit 1\n"
              "cp \"$d/TAPES/$1/$(basename \"$2\")\" \"$3\"\n");
    // restall TAPE LIST: every listed file from the tape to the upload directory.
    bbs.write("restall",
              "#!/bin/sh\n"
              "d=$(dirname \"$0\")\n"
              "printf '%s\\n' \"$@\" --- >> \"$d/RESTORE.ARGS\"\n"
              "cp \"$2\" \"$d/TAPE.SEEN\"\n"
              "tr -d '\\r' < \"$2\" | while read -r n; do cp \"$d/TAPES/$1/$n\" \"$d/UPLOAD/$n\"; "
              "done\n");
    bbs.chmod_x("restore");
    bbs.chmod_x("restall");
    bbs.protocol_action("ls \"$d/FILES/TAPE\" \"$d/UPLOAD\" > \"$d/SEEN.TXT\"\n");
  }
  std::string tape(std::string_view name) const {
    return bbs.path("FILES/TAPE/" + std::string(name));
  }
  TransferBbs bbs;
};

TEST_F(Tape, RestoredAfterTheRequest) {
  bbs.config.tape_enable_mode = 1;
  bbs.config.tape_command = "restore %1 %4 %2";
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options());
  door.send("ZX.ZIP\rYS");
  EXPECT_EQ(door.wait(), 0);
  EXPECT_EQ(bbs.read("RESTORE.ARGS"),
            "T01\n" + tape("X.ZIP") + "\n" + bbs.path("FILES/TAPE") + "/\n---\n");
  std::string seen = plain(door.caller_bytes());
  EXPECT_NE(seen.find("X.ZIP  3000 Bytes  1 Point File  1 Minutes"), std::string::npos);
  EXPECT_NE(seen.find("\n\rFetching file(s) from tape storage. Could take up to 2 minutes...\n\r"
                      "          (The price one pays for more storage)\n\r"),
            std::string::npos);
  EXPECT_NE(seen.find("\n\rAdding 2 minutes to your time.....\n\r"), std::string::npos);
  // The protocol found the file in place; it was booked, and removed at the end.
  EXPECT_EQ(bbs.args_seen(), std::vector<std::string>{tape("X.ZIP")});
  EXPECT_NE(bbs.read("SEEN.TXT").value_or("").find("X.ZIP"), std::string::npos);
  EXPECT_NE(bbs.listing("FILES\\TAPE").find("X.ZIP 3000 On tape"), std::string::npos);
  EXPECT_NE(seen.find("C:\\FILES\\TAPE\\X.ZIP Removed from ready storage.\n\r"), std::string::npos);
  EXPECT_FALSE(bbs.exists("FILES/TAPE/X.ZIP"));
  EXPECT_NE(bbs.read("DOWN.LOG").value_or("").find("X.ZIP 3000 bytes"), std::string::npos);
}

// With no caller on a line the restore command writes to the local screen:
// the door's message about the wait is out before the command's own text.
TEST_F(Tape, OnTheLocalScreenTheWaitIsAnnouncedBeforeTheRestoreWrites) {
  bbs.write("restore", "#!/bin/sh\necho RESTORING\n");
  bbs.chmod_x("restore");
  bbs.config.port = 0;
  bbs.config.tape_enable_mode = 1;
  bbs.config.tape_command = "restore %1 %4 %2";
  bbs.write_setup();
  DoorProcess door(bbs, bbs.console_options());
  door.local_keys("ZX.ZIP\rYS");
  EXPECT_EQ(door.wait(), 0);
  EXPECT_NE(door.transcript().find("(The price one pays for more storage)\n\rRESTORING\n"),
            std::string::npos)
      << door.transcript();
}

TEST_F(Tape, AFailedRestoreDropsTheSelection) {
  bbs.config.tape_command = "restore %1 %4 %2";  // setting 0 restores at once too
  bbs.write("RESTORE.FAIL", "");
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options());
  door.send("ZX.ZIP\rY");
  std::size_t at = await(door, "File not available from tape, notify sysop!!\n\r");
  at = await(door, "ABORT  ", at);
  // Nothing selected: the prompt offers no start.
  EXPECT_EQ(plain(door.caller_bytes().substr(at - 30, 30)).find("[S]tart"), std::string::npos);
  door.send("!");
  EXPECT_EQ(door.wait(), 0);
  EXPECT_FALSE(bbs.exists("ARGS.TXT"));
  EXPECT_EQ(plain(door.caller_bytes()).find("Removed from ready storage"), std::string::npos);
}

TEST_F(Tape, AllRequestsRestoredOnceBeforeTheTransfer) {
  bbs.config.tape_enable_mode = 2;
  bbs.config.tape_command = "restall %1 %5";
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options());
  door.send("ZX.ZIP\rYAY.ZIP\rYAW.ZIP\rYS");
  EXPECT_EQ(door.wait(), 0);
  // One run, with the request list of all three.
  EXPECT_EQ(bbs.read("RESTORE.ARGS"), "T01\n" + bbs.path("TAPE.DIL") + "\n---\n");
  EXPECT_EQ(bbs.read("TAPE.SEEN"), "X.ZIP\r\nY.ZIP\r\nW.ZIP\r\n");
  EXPECT_FALSE(bbs.exists("TAPE.DIL"));
  // Moved from the upload directory into the tape directory for the protocol.
  std::string seen = bbs.read("SEEN.TXT").value_or("");
  EXPECT_NE(seen.find("FILES.DIL\nW.ZIP\nX.ZIP\nY.ZIP\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("UPLOAD:\nX.ZIP"), std::string::npos) << seen;
  for (const char* name : {"X.ZIP", "Y.ZIP", "W.ZIP"}) {
    EXPECT_FALSE(bbs.exists("FILES/TAPE/" + std::string(name))) << name;
    EXPECT_FALSE(bbs.exists("UPLOAD/" + std::string(name))) << name;
  }
  EXPECT_EQ(bbs.log_lines("DOWN.LOG").size(), 3u);
}

TEST_F(Tape, AFailedRestoreBeforeTheTransferBooksNothingFromTheTape) {
  bbs.config.tape_enable_mode = 2;
  bbs.config.tape_command = "restore %1 %5";
  bbs.write("RESTORE.FAIL", "");
  bbs.add_file("FILES\\A", "ONDISK.ZIP", 10, {"ONDISK", "", 1});
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options());
  door.send("ZX.ZIP\rYAONDISK.ZIP\rYS");
  EXPECT_EQ(door.wait(), 0);
  EXPECT_NE(plain(door.caller_bytes()).find("File not available from tape, notify sysop!!"),
            std::string::npos);
  std::vector<std::string> booked = bbs.log_lines("DOWN.LOG");
  ASSERT_EQ(booked.size(), 1u);
  EXPECT_NE(booked[0].find("ONDISK.ZIP"), std::string::npos);
  EXPECT_EQ(bbs.user("JOHN SMITH").user.credit, 19);
}

TEST_F(Tape, RestoreCommandWords) {
  std::string path = tape("X.ZIP"), dest = bbs.path("FILES/TAPE") + "/";
  struct Case {
    std::string command, words;
  } cases[] = {
      {"RESTORE %1 %4 %2", "RESTORE T01 " + path + " " + dest},
      {"RESTORE %1  %2", "RESTORE T01  " + dest},       // two blanks: an empty word
      {"TAR -x %4,%2", "TAR -x " + path + " " + dest},  // the comma is passed over
      {"CMD %9 100% %3", "CMD %9 100% X.ZIP"},
  };
  for (const Case& c : cases) {
    bbs.config.tape_command = c.command;
    bbs.write_setup();
    bbs.write("V_K_BUGS.LOG", "");
    DoorProcess door(bbs, bbs.options({"-x"}));
    door.send("ZX.ZIP\rY!");
    EXPECT_EQ(door.wait(), 0);
    // Twelve words, the unused ones empty.
    std::size_t blanks =
        11 - static_cast<std::size_t>(std::count(c.words.begin(), c.words.end(), ' '));
    EXPECT_EQ(bbs.read("V_K_BUGS.LOG"), c.words + std::string(blanks, ' ') + "\r\n") << c.command;
  }
}

}  // namespace
}  // namespace vk::testing
