// Both directions in one run: the BiModem exchange and its result file,
// and full-duplex protocols with the notice before the selection.
#include <gtest/gtest.h>

#include <filesystem>

#include "door/bi_dil_fixture.h"
#include "testing/transfer_bbs.h"

namespace vk::testing {
namespace {

// The program run here is a script, so each test chooses what the exchange reports by what it
// leaves in BI.SRC before the door starts. Nothing is selected beforehand: one B is the whole of
// the caller's input.
struct BiModem : ::testing::Test {
  BiModem() {
    bbs.proto = protocol('B', "BIMODEM", "Both ways", 2, 1);
    bbs.proto.p[0][0] = "dsz";
    bbs.proto.p[1][0] = "dsz";
    bbs.add_file("FILES\\A", "FOO.ZIP", 2048, {"FOO", "ANN UPLOADER", 3});
    // BI.DIL appears only when the test wrote BI.SRC; without it the copy is skipped and the door
    // takes its transfer log path. BIMODEM.PTH is made either way.
    bbs.protocol_action("[ -f \"$d/BI.SRC\" ] && cp \"$d/BI.SRC\" BI.DIL; : > BIMODEM.PTH\n");
  }
  TransferBbs bbs;
};

// Three of the ten records are booked: the first FOO.ZIP, UP1.ZIP and up2.zip. The others fail on
// status, size, a missing file, the name, a link, the direction letter or their length.
TEST_F(BiModem, BooksWhatTheResultFileReports) {
  bbs.write("UPLOAD/UP1.ZIP", "one");
  bbs.write("UPLOAD/UP2.ZIP", "two!");
  bbs.write("UPLOAD/EMPTY.ZIP", "");
  // The record cut to 60 bytes has to come last, since the door steps through the file 256 bytes
  // at a time and a short one earlier would shift all that follow. It ends before the status byte
  // at offset 88 and is passed over.
  bbs.write("BI.SRC", bi('s', "C:\\FILES\\A\\FOO.ZIP", ' ', "") +
                          bi('R', "C:\\UPLOAD\\UP1.ZIP", ' ', "", true) +
                          bi('r', "c:\\upload\\up2.zip", ' ', "Q") +
                          bi('R', "C:\\UPLOAD\\UP1.ZIP", 'E', "failed") +
                          bi('R', "C:\\UPLOAD\\EMPTY.ZIP", ' ', "empty") +
                          bi('R', "C:\\UPLOAD\\GONE.ZIP", ' ', "missing") +
                          bi('R', "C:\\UPLOAD\\..", ' ', "not a file") +
                          bi('R', "C:\\UPLOAD\\LNK.ZIP", ' ', "a link to a listed file") +
                          bi('X', "C:\\FILES\\A\\FOO.ZIP", ' ', "") +
                          bi('S', "C:\\FILES\\A\\FOO.ZIP", ' ', "").substr(0, 60));
  bbs.write_setup();
  std::filesystem::create_symlink(bbs.path("FILES/A/FOO.ZIP"), bbs.path("UPLOAD/LNK.ZIP"));
  DoorProcess door(bbs, bbs.options());
  door.send("B");
  EXPECT_EQ(door.wait(), 0);
  // Removing LNK.ZIP must take the link itself and leave the listed file it points to.
  EXPECT_TRUE(bbs.exists("FILES/A/FOO.ZIP"));
  // symlink_status looks at the link itself; a plain exists would follow it and answer for
  // FOO.ZIP.
  EXPECT_FALSE(
      std::filesystem::exists(std::filesystem::symlink_status(bbs.path("UPLOAD/LNK.ZIP"))));
  std::string seen = plain(door.caller_bytes());
  EXPECT_NE(seen.find("\n\r" + std::string(16, ' ') +
                      "****  You currently have 20 Credit Points ****\n\r"
                      "\n\rSTART your BIMODEM now...... \n\r"),
            std::string::npos);
  EXPECT_NE(seen.find("\n\rUpdating records, getting upload descriptions\n\r"), std::string::npos);
  EXPECT_NE(bbs.listing("FILES\\A").find("FOO.ZIP [001]"), std::string::npos);
  // UP1.ZIP's description is 77 blanks, which trim to nothing and so give the default text.
  EXPECT_EQ(bbs.listing("UPLOAD"),
            "UP1.ZIP No description given at time of upload\r\nUP2.ZIP Q\r\n");
  EXPECT_EQ(bbs.records("UPLOAD"),
            (std::vector<file_rec>{{"UP1", "JOHN SMITH", 3}, {"UP2", "JOHN SMITH", 3}}));
  // Charged 3 for FOO, rewarded 4 twice; each direction's own totals.
  EXPECT_EQ(bbs.user("JOHN SMITH").user.credit, 20 - 3 + 8);
  std::string x = bbs.read("EXITINFO.BBS").value_or("");
  // FOO.ZIP stands in three records but counts once: the X direction and the cut record add
  // nothing.
  EXPECT_EQ(static_cast<unsigned char>(x[379]), 1);  // files downloaded
  EXPECT_EQ(static_cast<unsigned char>(x[377]), 2);  // files uploaded
  EXPECT_FALSE(bbs.exists("BI.DIL"));
  EXPECT_FALSE(bbs.exists("BIMODEM.PTH"));
  // The path splits at its last backslash, leaving \"..\" as the name, which is refused before the
  // directory is looked at.
  EXPECT_NE(
      bbs.read("SYSTEM.LOG").value_or("").find("BIMODEM upload not booked, not a file name - .."),
      std::string::npos);
}

// The description comes from the caller's program: its control bytes reach
// no listing, as a typed description's do not.
TEST_F(BiModem, AnUploadDescriptionKeepsNoControlBytes) {
  bbs.write("UPLOAD/UP1.ZIP", "one");
  bbs.write("BI.SRC", bi('R', "C:\\UPLOAD\\UP1.ZIP", ' ', "\x1b[2J\x1b[31mRED\a\x1a tail\x7f"));
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options());
  door.send("B");
  EXPECT_EQ(door.wait(), 0);
  // Only the control bytes go; the printable rest of each escape sequence, such as [2J, stays as
  // text.
  EXPECT_EQ(bbs.listing("UPLOAD"), "UP1.ZIP [2J[31mRED tail\r\n");
}

TEST_F(BiModem, NoPointsNoTransfer) {
  bbs.users[1].user.credit = 0;
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options());
  door.send("B");
  EXPECT_EQ(door.wait(), 0);
  EXPECT_NE(plain(door.caller_bytes()).find("\n\r Insufficient points for BIMODEM \n\r"),
            std::string::npos);
  // The protocol program writes ARGS.TXT when it runs, so its absence shows that the visit ended
  // before the launch.
  EXPECT_FALSE(bbs.exists("ARGS.TXT"));
}

TEST_F(BiModem, WithoutAResultFileTheDszLogIsRead) {
  // No BI.SRC is written, so this log line is the only report of the transfer.
  bbs.protocol_log({log_line("z", 2048, bbs.path("FILES/A/FOO.ZIP"))});
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options());
  door.send("B");
  EXPECT_EQ(door.wait(), 0);
  EXPECT_NE(bbs.listing("FILES\\A").find("FOO.ZIP [001]"), std::string::npos);
  // The download counts as unknown because no file was selected before the run, yet it is still
  // booked, as the [001] above shows.
  EXPECT_NE(bbs.read("SYSTEM.LOG").value_or("").find("Unknown DOWNLOAD identified - FOO.ZIP"),
            std::string::npos);
}

// One run sends what was selected and also brings in NEW.ZIP, which the caller never announced;
// the door learns of it from the transfer log.
struct FullDuplex : ::testing::Test {
  FullDuplex() {
    bbs.proto = protocol('F', "DUPLEX", "Both ways", 3, 10);
    bbs.proto.p[0][0] = "dsz";
    bbs.proto.p[0][1] = "%3";
    // A program name that cannot work, so a door that took the upload words would fail these
    // tests.
    bbs.proto.p[1][0] = "upload-words-are-not-used";
    bbs.add_file("FILES\\A", "FOO.ZIP", 2048, {"FOO", "", 1});
    // The protocol runs where the door is, told to put uploads in the
    // upload directory.
    bbs.write("UPLOAD/NEW.ZIP", "came along");
    // The size agrees with the file: \"came along\" is 10 bytes. The capital Z reports a file
    // received, the small z of the BiModem test one sent.
    bbs.protocol_log({log_line("Z", 10, bbs.path("UPLOAD/NEW.ZIP"))});
  }
  TransferBbs bbs;
};

const char* notice =
    "\n\r You have selected a FULL DUPLEX file transfer protocol \n\r"
    "Any downloads you are going to make, must be identified \n\r"
    "prior to the transfer.  Uploads will automatically be processed.\n\r\n\r";

TEST_F(FullDuplex, UploadStartWithoutDownloads) {
  bbs.proto.blind = 0;  // full duplex takes unannounced uploads all the same
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options({"-u"}));
  door.send("F");
  std::size_t at = await(door, "Do you want to identify any downloads? (y/N)\n\r");
  EXPECT_NE(plain(door.caller_bytes()).find(std::string(notice) + "You have selected UPLOAD."),
            std::string::npos);
  // N requests the transfer at once, so no file name is asked for and the next prompt is the
  // description of NEW.ZIP.
  door.send("N");
  await(door, "Please describe NEW.ZIP\n\r", at);
  door.send("It came along with nothing\r");
  EXPECT_EQ(door.wait(), 0);
  // The download words with no files: the program got no argument (its
  // printf of no arguments writes one empty line).
  EXPECT_EQ(bbs.read("ARGS.TXT"), "\n");
  EXPECT_EQ(bbs.listing("UPLOAD"), "NEW.ZIP It came along with nothing\r\n");
}

TEST_F(FullDuplex, DownloadsAreSelectedAndUploadsGoAlong) {
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options({"-u"}));
  // F picks the protocol and Y answers the notice's question, which turns the upload visit into a
  // download selection.
  door.send("FY");
  std::size_t at = await(door, "Enter Filename for transfer\n\r");
  door.send("FOO.ZIP\rYS");
  await(door, "Please describe NEW.ZIP\n\r", at);
  door.send("It came along with FOO\r");
  EXPECT_EQ(door.wait(), 0);
  // Only the selected file is passed to the program; NEW.ZIP is not among its arguments.
  EXPECT_EQ(bbs.args_seen(), std::vector<std::string>{bbs.path("FILES/A/FOO.ZIP")});
  EXPECT_NE(bbs.listing("FILES\\A").find("FOO.ZIP [001]"), std::string::npos);
  EXPECT_EQ(bbs.listing("UPLOAD"), "NEW.ZIP It came along with FOO\r\n");
  // A download visit: the notice without the question.
  DoorProcess again(bbs, bbs.options());
  again.send("F\r!");
  EXPECT_EQ(again.wait(), 0);
  std::string seen = plain(again.caller_bytes());
  // The file name prompt must follow the notice directly, with nothing shown between them.
  EXPECT_NE(seen.find(std::string(notice) + "\n\rEnter Filename for transfer"), std::string::npos);
  EXPECT_EQ(seen.find("You have selected UPLOAD"), std::string::npos);
}

}  // namespace
}  // namespace vk::testing
