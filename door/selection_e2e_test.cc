// Download selection as the caller meets it: the real program on a
// socketpair in a temporary BBS, its bytes, its files and its logs.
#include <gtest/gtest.h>

#include <regex>

#include "testing/in_process.h"
#include "testing/transfer_bbs.h"

namespace vk::testing {
namespace {

const std::string Y = prefix(33), G = prefix(32), R = prefix(31), W = prefix(37), C = prefix(36);

const char* offer_marker = "Download this file? (Y/n)  ";
const char* menu_marker = "<!> to QUIT\n\r";

// The minutes the caller has, as the status screen tells them.
int minutes_shown(const std::string& bytes) {
  std::smatch m;
  if (!std::regex_search(bytes, m, std::regex("You have (-?[0-9]+) Minutes Left"))) return -1;
  return std::stoi(m[1]);
}

// The names offered from `from` on, answering each offer with `answer`
// and each prompt after it with `next`, until "Selection not found".
std::vector<std::string> offers(DoorProcess& door, std::size_t& from, const std::string& answer,
                                const std::string& next) {
  std::vector<std::string> names;
  std::regex offer("([^\\s]+)  [0-9]+ Bytes");
  for (int guard = 0; guard < 50; ++guard) {
    std::size_t o = std::string::npos, nf = std::string::npos;
    door.wait_until([&](const std::string& got) {
      o = got.find(offer_marker, from);
      nf = got.find("Selection not found", from);
      return o != std::string::npos || nf != std::string::npos;
    });
    if (nf != std::string::npos && (o == std::string::npos || nf < o)) {
      from = nf;
      return names;
    }
    if (o == std::string::npos) {
      ADD_FAILURE() << "no offer and no end; received:\n" << door.caller_bytes();
      return names;
    }
    std::string before = plain(door.caller_bytes().substr(from, o - from));
    std::smatch m;
    if (std::regex_search(before, m, offer)) names.push_back(m[1]);
    from = o + 1;
    door.send(answer);
    from = await(door, "[!] ABORT  ", from);
    door.send(next);
  }
  return names;
}

struct Selection : ::testing::Test {
  Selection() {
    bbs.add_file("FILES\\A", "BAR.ZIP", 100, {"BAR", "ANN UPLOADER", 1});
    bbs.add_file("FILES\\B", "AFOO.ARC", 3000, {"FOO", "ANN UPLOADER", 3});
    bbs.add_file("FILES\\B", "FOO.ZIP", 2048, {"FOO", "ANN UPLOADER", 3});
  }
  TransferBbs bbs;
};

TEST_F(Selection, ExactRequestByteForByte) {
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options());
  std::size_t at = await(door, menu_marker);
  int minutes = minutes_shown(door.caller_bytes());
  door.send("Zbar.zip\rY");
  std::size_t end = await(door, "[S]tart Transfer  [!] ABORT  " + Y, at);
  std::string expected =
      Y + "\n\rEnter Filename for transfer\n\r" + "bar.zip\r" + Y + "\r\nSearching" + "." + Y +
      "\n\r" + W + "BAR.ZIP  100 Bytes  1 Point File  1 Minutes  " + std::to_string(minutes - 1) +
      " Left  \n\rDownload this file? (Y/n)  " + Y + "\n\r" + "Y" + G +
      "\n\r     Selected Downloads\n\r" + C + "BAR.ZIP          100      bytes\n\r" + G +
      "\n\r[A]nother  [G]oodbye  [S]tart Transfer  [!] ABORT  " + Y;
  EXPECT_EQ(door.caller_bytes().substr(at, end - at), expected);
  door.send("S");
  EXPECT_EQ(door.wait(), 0);
  EXPECT_EQ(bbs.read("VESKALIN.000"), bbs.path("FILES/A/BAR.ZIP") + "\r\n");
}

TEST_F(Selection, ExactRequestTakesTheFirstListingLineHoldingTheRecordsName) {
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options());
  std::size_t at = await(door, menu_marker);
  door.send("ZFOO.ZIP\r");
  await(door, offer_marker, at);
  std::string seen = plain(door.caller_bytes().substr(at));
  // One dot for each directory searched: FOO is in the second.
  EXPECT_NE(seen.find("\r\nSearching..\n\rAFOO.ARC  3000 Bytes  3 Point File"), std::string::npos)
      << seen;
  door.send("N!");
  EXPECT_EQ(door.wait(), 0);
}

TEST_F(Selection, WildcardRequests) {
  bbs.add_file("FILES\\A", "ZIPPY.EXE", 10, {"ZIPPY", "", 1});
  bbs.add_file("FILES\\A", "ABXYZ.ZIP", 10, {"ABXYZ", "", 1});
  bbs.add_file("FILES\\B", "ABCD.ARJ", 10, {"ABCD", "", 1});
  bbs.add_file("FILES\\B", "QQQ.ZIP", 10, {"QQQ", "", 1});
  bbs.dil["FILES\\B"] += encode(file_rec{"", "", 1});  // a deleted record
  struct Case {
    std::string request;
    std::vector<std::string> offered;
  } cases[] = {
      {"*ZIP", {"ZIPPY.EXE"}},               // base names holding ZIP
      {"AB*CD", {"ABXYZ.ZIP", "ABCD.ARJ"}},  // names holding AB
      {"*.ZIP",
       {"BAR.ZIP", "ZIPPY.EXE", "ABXYZ.ZIP", "AFOO.ARC", "AFOO.ARC", "ABCD.ARJ", "QQQ.ZIP"}},
  };
  bbs.write_setup();
  for (const Case& c : cases) {
    DoorProcess door(bbs, bbs.options());
    std::size_t at = await(door, menu_marker);
    door.send("Z" + c.request + "\r");
    EXPECT_EQ(offers(door, at, "N", "A"), c.offered) << c.request;
    // The whole list searched: nothing more, and the caller leaves.
    await(door, "[A]nother  [!] ABORT  ", at);
    door.send("!");
    EXPECT_EQ(door.wait(), 0);
    EXPECT_NE(plain(door.caller_bytes()).find("\n\rSearch Continued....\n\r"), std::string::npos)
        << c.request;
  }
}

TEST_F(Selection, WildcardEndsOnStart) {
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options());
  std::size_t at = await(door, menu_marker);
  door.send("Z*.ZIP\r");
  at = await(door, offer_marker, at);
  door.send("Y");
  at = await(door, "[!] ABORT  ", at);
  door.send("S");
  EXPECT_EQ(door.wait(), 0);
  // The first match only: the start ends the search and the transfer runs.
  EXPECT_EQ(bbs.args_seen(), std::vector<std::string>{bbs.path("FILES/A/BAR.ZIP")});
}

TEST_F(Selection, OfflineFileIsPassedOverForTheNextDirectory) {
  bbs.add_file("FILES\\A", "GONE.ZIP", -1, {"GONE", "", 1});  // listed, not on disk
  bbs.add_file("FILES\\B", "GONE.ZIP", 500, {"GONE", "", 1});
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options());
  std::size_t at = await(door, menu_marker);
  door.send("ZGONE.ZIP\r");
  await(door, offer_marker, at);
  std::string seen = door.caller_bytes().substr(at);
  EXPECT_NE(seen.find("Searching" + R + "GONE.ZIP OFFLINE\n\r" + Y + "." + "."), std::string::npos)
      << seen;
  EXPECT_NE(plain(seen).find("GONE.ZIP  500 Bytes"), std::string::npos);
  door.send("N!");
  EXPECT_EQ(door.wait(), 0);
}

TEST_F(Selection, NotFoundAndNothingTyped) {
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options());
  std::size_t at = await(door, menu_marker);
  door.send("ZNOPE.ZIP\r");
  std::size_t end = await(door, "[A]nother  [!] ABORT  ", at);
  EXPECT_NE(door.caller_bytes()
                .substr(at, end - at)
                .find("Searching.." + Y + "\n\r" + R + "Selection not found\n\r" + Y + G +
                      "\n\r[A]nother  [!] ABORT  "),
            std::string::npos);
  // Enter with nothing typed: no search, no message, the prompt again.
  door.send("A\r");
  std::size_t again = await(door, "[A]nother  [!] ABORT  ", end);
  std::string second = plain(door.caller_bytes().substr(end, again - end));
  EXPECT_EQ(second, "\n\rEnter Filename for transfer\n\r\n\r[A]nother  [!] ABORT  ");
  door.send("!");
  EXPECT_EQ(door.wait(), 0);
  EXPECT_NE(plain(door.caller_bytes()).find("Returning you to the BBS......"), std::string::npos);
  EXPECT_FALSE(bbs.exists("ARGS.TXT"));  // no transfer
}

TEST_F(Selection, NameEntryEndsAtTheThirteenthKeyAndTakesBackspaces) {
  bbs.add_file("FILES\\A", "ABCDEFGH.IJK", 10, {"ABCDEFGH", "", 1});
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options());
  std::size_t at = await(door, menu_marker);
  // Thirteen keys: the entry ends by itself and the last is dropped, so
  // the name is ABCDEFGH.IJK and the M goes nowhere.
  door.send("ZABCDEFGH.IJKM");
  at = await(door, offer_marker, at);
  door.send("N");
  at = await(door, "[!] ABORT  ", at);
  door.send("A");
  at = await(door, "Enter Filename for transfer\n\r", at);
  door.send("BAX\bR.Z\r");
  at = await(door, offer_marker, at);
  EXPECT_NE(plain(door.caller_bytes()).find("BAR.ZIP  100 Bytes"), std::string::npos);
  door.send("N!");
  EXPECT_EQ(door.wait(), 0);
}

TEST_F(Selection, ThePromptsAfterAnOffer) {
  struct Case {
    int batch;
    std::string prompt;
  } cases[] = {
      {10, G + "\n\r[A]nother  [G]oodbye  [S]tart Transfer  [!] ABORT  " + Y},
      {1, R + "\n\rLast File.....\n\r" + G + "\n\r[G]oodbye  [S]tart Transfer  [!] ABORT  " + Y},
  };
  for (const Case& c : cases) {
    bbs.proto.batch = static_cast<std::int16_t>(c.batch);
    bbs.write_setup();
    DoorProcess door(bbs, bbs.options());
    std::size_t at = await(door, menu_marker);
    door.send("ZBAR.ZIP\rY");
    std::size_t end = await(door, "ABORT  " + Y, at);
    EXPECT_NE(door.caller_bytes().substr(at, end - at).find("bytes\n\r" + c.prompt),
              std::string::npos)
        << door.caller_bytes().substr(at, end - at);
    // With a batch of 1 the list is full: no further name is asked for and
    // the A key is not taken.
    door.send(c.batch == 1 ? "AS" : "G");
    EXPECT_EQ(door.wait(), 0);
    EXPECT_EQ(bbs.args_seen(), std::vector<std::string>{bbs.path("FILES/A/BAR.ZIP")});
  }
}

TEST_F(Selection, PointsRuleAndFreeFile) {
  bbs.users[1].user.credit = 5;
  bbs.add_file("FILES\\A", "TWO.ZIP", 10, {"TWO", "", 2});
  bbs.add_file("FILES\\A", "THREE.ZIP", 10, {"THREE", "", 3});
  bbs.add_file("FILES\\A", "ONE.ZIP", 10, {"ONE", "", 1});
  bbs.add_file("FILES\\A", "FREE.ZIP", 10, {"FREE", "", 0});
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options());
  std::size_t at = await(door, menu_marker);
  door.send("ZTWO.ZIP\rY");
  at = await(door, "[!] ABORT  ", at);
  // Credit 5, 2 already selected, a price of 3: exactly covered.
  door.send("ATHREE.ZIP\r");
  at = await(door, offer_marker, at);
  door.send("Y");
  at = await(door, "[!] ABORT  ", at);
  door.send("AONE.ZIP\r");
  std::size_t end = await(door, "[!] ABORT  ", at);
  EXPECT_NE(door.caller_bytes()
                .substr(at, end - at)
                .find(R + "\n\rNot enough file points to download ONE.ZIP \n\r" + Y),
            std::string::npos);
  EXPECT_EQ(door.caller_bytes().substr(at, end - at).find(offer_marker), std::string::npos);
  // A free file needs no points.
  door.send("AFREE.ZIP\r");
  at = await(door, offer_marker, end);
  EXPECT_NE(door.caller_bytes().substr(end, at - end).find(std::string(35, ' ') + "FREE FILE\n\r"),
            std::string::npos);
  door.send("Y");
  at = await(door, "[!] ABORT  ", at);
  std::string list = plain(door.caller_bytes().substr(end, at - end));
  EXPECT_NE(list.find("     Selected Downloads\n\r"
                      "TWO.ZIP          10       bytes\n\r"
                      "THREE.ZIP        10       bytes\n\r"
                      "FREE.ZIP         10       bytes\n\r"),
            std::string::npos)
      << list;
  door.send("S");
  EXPECT_EQ(door.wait(), 0);
  std::vector<std::string> paths = {bbs.path("FILES/A/TWO.ZIP"), bbs.path("FILES/A/THREE.ZIP"),
                                    bbs.path("FILES/A/FREE.ZIP")};
  EXPECT_EQ(bbs.args_seen(), paths);
  EXPECT_EQ(bbs.read("VESKALIN.000"), paths[0] + "\r\n" + paths[1] + "\r\n" + paths[2] + "\r\n");
}

// An exempt caller with 1 point comes to download: topped up to 3 for the
// visit, once, so two files of 1 and 2 points can be taken and leave 0.
TEST_F(Selection, AnExemptCallerIsToppedUpOnceForTheVisit) {
  bbs.users[1].user.credit = 1;
  bbs.config.exempt = 10;
  bbs.add_file("FILES\\A", "ONE.ZIP", 10, {"ONE", "", 1});
  bbs.add_file("FILES\\A", "TWO.ZIP", 10, {"TWO", "", 2});
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options());
  door.send("ZONE.ZIP\rY");
  std::size_t at = await(door, "[!] ABORT  ");
  door.send("ATWO.ZIP\r");
  at = await(door, offer_marker, at);
  door.send("YS");
  EXPECT_EQ(door.wait(), 0);
  EXPECT_EQ(bbs.log_lines("DOWN.LOG").size(), 2u);
  EXPECT_EQ(bbs.user("JOHN SMITH").user.credit, 0);
}

// The time rule, with the caller at the local console: no serial port,
// so the door counts 35 minutes, and at the console's 2400 bit/s a file
// of 12000 bytes a minute.
TEST(SelectionTime, AnEstimateEqualToTheMinutesLeftIsRefused) {
  TransferBbs bbs;
  bbs.config.port = 0;
  bbs.add_file("FILES\\A", "FITS.ZIP", 34 * 12000, {"FITS", "", 1});
  bbs.add_file("FILES\\A", "EQUAL.ZIP", 35 * 12000, {"EQUAL", "", 1});
  bbs.write_setup();
  DoorProcess door(bbs, bbs.console_options());
  door.local_keys("ZEQUAL.ZIP\rAFITS.ZIP\rY!");
  door.close_keyboard();
  EXPECT_EQ(door.wait(), 0);
  std::string screen = door.transcript();
  EXPECT_NE(screen.find("Not enough time left to download EQUAL.ZIP \n\r"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("FITS.ZIP  408000 Bytes  1 Point File  34 Minutes  1 Left  "),
            std::string::npos);
}

TEST_F(Selection, TaggedFilesOfferAllButTheFirstRecord) {
  bbs.add_file("FILES\\A", "FIRST.ZIP", 10, {"FIRST", "", 1});
  bbs.add_file("FILES\\A", "SECOND.ZIP", 10, {"SECOND", "", 1});
  auto tag = [](std::string name) {
    std::string r(101, '\0');
    r[0] = static_cast<char>(name.size());
    r.replace(1, name.size(), name);
    return r;
  };
  struct Case {
    std::string tags;
    std::vector<std::string> offered;
  } cases[] = {
      {tag("FIRST.ZIP") + tag("SECOND.ZIP"), {"SECOND.ZIP"}},
      {tag("FIRST.ZIP"), {}},
      // A name longer than 14 characters is cut to 14 (SECOND.ZIPXXXX) and
      // still finds SECOND.
      {tag("X") + tag("SECOND.ZIPXXXXYYYYY"), {"SECOND.ZIP"}},
  };
  bbs.write_setup();
  for (const Case& c : cases) {
    bbs.write("BBSTAGFL.1", c.tags);
    DoorProcess door(bbs, bbs.options());
    std::size_t at = await(door, menu_marker);
    door.send("Z");
    at = await(door, "The following files have been tagged:\n\r", at);
    if (!c.offered.empty()) {
      std::size_t o = await(door, offer_marker, at);
      std::string seen = plain(door.caller_bytes().substr(at, o - at));
      EXPECT_NE(seen.find(c.offered[0] + "  10 Bytes"), std::string::npos) << seen;
      door.send("N");
      await(door, "[!] ABORT  ", o);
      door.send("A");  // after the tagged files the caller may name more
    }
    std::size_t end = await(door, "Enter Filename for transfer\n\r", at);
    std::string stretch = door.caller_bytes().substr(at, end - at);
    std::size_t count = 0;
    for (std::size_t p = stretch.find(offer_marker); p != std::string::npos;
         p = stretch.find(offer_marker, p + 1)) {
      ++count;
    }
    EXPECT_EQ(count, c.offered.size());
    door.send("\r!");
    EXPECT_EQ(door.wait(), 0);
    EXPECT_FALSE(bbs.exists("BBSTAGFL.1"));  // offered: the board will not offer them again
  }
}

// An upload visit always asks for the name: the tagged-file list offers
// downloads only, and a name never typed makes no entry and asks for no
// description.
TEST_F(Selection, AnUploadIsAnnouncedOnlyByATypedName) {
  bbs.proto.blind = 0;
  bbs.proto.p[1][1] = "";
  bbs.write("BBSTAGFL.1", std::string(303, '\0'));
  bbs.protocol_action("echo new > NEW.ZIP\n");
  bbs.protocol_log({log_line("Z", 4, bbs.path("UPLOAD/NEW.ZIP"))});
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options({"-u"}));
  door.send("Z");
  std::size_t at = await(door, "Enter Filename for transfer\n\r");
  door.send("\r");
  std::size_t again = await(door, "Enter Filename for transfer\n\r", at);
  EXPECT_EQ(plain(door.caller_bytes().substr(at, again - at)),
            "\n\rEnter Filename for transfer\n\r");
  door.send("NEW.ZIP\rA fine upload\rS");
  EXPECT_EQ(door.wait(), 0);
  std::string seen = plain(door.caller_bytes());
  EXPECT_EQ(seen.find("The following files have been tagged:"), std::string::npos);
  EXPECT_EQ(seen.find("Description? "), seen.rfind("Description? "));  // asked once
  EXPECT_EQ(bbs.listing("UPLOAD"), "NEW.ZIP A fine upload\r\n");
}

TEST_F(Selection, CdRomFilesAreCopiedWithTheBuiltInCopyAndRemovedAtTheEnd) {
  bbs.dirs = {"FILES\\CD ?C:\\CDROM\\"};
  // In a slow-storage directory the word after the name is the size.
  bbs.add_file("FILES\\CD", "DISC.ZIP", -1, {"DISC", "", 1}, "DISC.ZIP 5000 On the disc");
  // A shell would take the semicolon and the $( ) for commands of their own.
  bbs.add_file("FILES\\CD", "A;B$(X).ZIP", -1, {"A;B$(X)", "", 1}, "A;B$(X).ZIP 7 Odd name");
  bbs.write("CDROM/DISC.ZIP", std::string(5000, 'd'));
  bbs.write("CDROM/A;B$(X).ZIP", "7 bytes");
  bbs.protocol_action("ls \"$d/FILES/CD\" > \"$d/SEEN.TXT\"\n");
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options());
  door.send("ZDISC.ZIP\rYAA;B$(X).ZIP\rYS");
  EXPECT_EQ(door.wait(), 0);
  // The copies were there for the protocol, and are gone afterwards.
  EXPECT_EQ(bbs.read("SEEN.TXT"), "A;B$(X).ZIP\nDISC.ZIP\nFILES.BBS\nFILES.DIL\n");
  EXPECT_FALSE(bbs.exists("FILES/CD/DISC.ZIP"));
  EXPECT_FALSE(bbs.exists("FILES/CD/A;B$(X).ZIP"));
  EXPECT_TRUE(bbs.exists("CDROM/DISC.ZIP"));
  std::string seen = plain(door.caller_bytes());
  EXPECT_NE(seen.find("DISC.ZIP  5000 Bytes"), std::string::npos);
  EXPECT_NE(seen.find("C:\\FILES\\CD\\DISC.ZIP Removed from ready storage.\n\r"),
            std::string::npos);
  EXPECT_NE(seen.find("C:\\FILES\\CD\\A;B$(X).ZIP Removed from ready storage.\n\r"),
            std::string::npos);
  EXPECT_EQ(bbs.args_seen(), (std::vector<std::string>{bbs.path("FILES/CD/DISC.ZIP"),
                                                       bbs.path("FILES/CD/A;B$(X).ZIP")}));
}

TEST_F(Selection, LongListingLinesAndPartRecords) {
  // A line of 300 characters is read as lines of 159; the rest of it,
  // beginning with a blank, is no entry.
  bbs.bbs["FILES\\A"] = "LONG.ZIP [000] " + std::string(300, 'x') + "\r\n" + bbs.bbs["FILES\\A"];
  bbs.bbs["FILES\\A"] += "DEEP.ZIP [000] " + std::string(150, ' ') + "X.ZIP\r\n";
  bbs.add_file("FILES\\A", "LAST.ZIP", 10, {"LAST", "", 1});
  bbs.write("FILES/A/DEEP.ZIP", "deep");
  bbs.dil["FILES\\A"] += encode(file_rec{"DEEP", "", 1}) + "PART";  // odd length
  bbs.write_setup();
  DoorProcess door(bbs, bbs.options());
  door.send("ZLAST.ZIP\rYADEEP.ZIP\rYS");
  EXPECT_EQ(door.wait(), 0);
  EXPECT_EQ(bbs.args_seen(),
            (std::vector<std::string>{bbs.path("FILES/A/LAST.ZIP"), bbs.path("FILES/A/DEEP.ZIP")}));
  std::string listing = bbs.listing("FILES\\A");
  EXPECT_NE(listing.find("LAST.ZIP [001]"), std::string::npos);
  EXPECT_NE(listing.find("DEEP.ZIP [001]"), std::string::npos);
  EXPECT_NE(listing.find("LONG.ZIP [000] " + std::string(300, 'x')), std::string::npos);
}

TEST_F(Selection, StrayKeysAtThePromptsAreIgnored) {
  bbs.write_setup();
  // NUL, 0xFF, escape sequences, DEL and a control key: none of them is an
  // answer to any prompt.
  std::string noise = std::string("\0\xff\x1b[B\x1b[2J\x7f\x01\x1b", 12);
  DoorProcess door(bbs, bbs.options());
  door.send(noise + "Z");
  std::size_t at = await(door, "Enter Filename for transfer\n\r");
  // In the name every key counts; backspaces take the stray ones back.
  door.send(std::string("\0\x1b[B\b\b\b\b\bBAR.ZIP\r", 17));
  at = await(door, "Download this file? (Y/n)  ", at);
  door.send(noise + "Y");
  at = await(door, "[!] ABORT  ", at);
  door.send(noise + "S");
  EXPECT_EQ(door.wait(), 0);
  EXPECT_EQ(bbs.args_seen(), std::vector<std::string>{bbs.path("FILES/A/BAR.ZIP")});
  EXPECT_NE(bbs.listing("FILES\\A").find("BAR.ZIP [001]"), std::string::npos);
}

}  // namespace
}  // namespace vk::testing
