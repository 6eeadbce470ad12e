/*
 * Checks VESKFIG from start to exit: how the two files are chosen or created, which key acts first
 * on the setup screens, and what is written on save, on abandon and on failure. Each test fills an
 * in-memory directory, queues all keys, runs the program once per case and then looks at the
 * files, the console transcript and the recorded key reads. Several tests use an upload directory
 * with a trailing backslash as a marker, because saving removes it and abandoning doesn't. The
 * last test feeds random files and keys to the program and checks rules that hold for any input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "veskfig/veskfig_fixture.h"

namespace vk {
namespace {

// The search goes on one character after each hit, so overlapping matches count too.
int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A configuration record's bytes with something in every text field and
// bytes after the terminators that no field shows.
std::string busy_config_bytes() {
  // The upload directory lies in bytes 12 to 51. Its 6 characters and the terminator take 12 to
  // 18, so the filler starts at 12 + 7 = 19. Such bytes show whether a file was written back raw
  // or rebuilt from its decoded fields.
  config_rec c;
  c.up_dir = "d:\\new";
  c.upload_log = "c:\\bbs\\up.log";
  c.port = 2;
  c.bbs_type = 1;
  c.max_time = 99;
  std::string bytes = encode(c);
  for (std::size_t i = 12 + 7; i < 52; ++i) bytes[i] = static_cast<char>('A' + i % 26);
  bytes[200] = '\x7f';
  return bytes;
}

// Adds a count of the keys read on the Basic Setup screen, recognised by its title at column 30.
struct VeskfigStartup : testing::Test, VeskfigRun {
  int basic_reads() const { return reads_on(30, "VESKALIN Basic Setup"); }
};

TEST_F(VeskfigStartup, EmptyDirectoryCreatesBothFiles) {
  EXPECT_EQ(run(Esc), 0);
  const std::string& out = con.transcript();
  EXPECT_EQ(count(out, "Control File Not Found"), 2);
  const std::size_t first = out.find("Control File Not Found");
  const std::size_t cfg = out.find(" VESKALIN Configuration file not found, creating one....\r\n");
  const std::size_t second = out.find("Control File Not Found", first + 1);
  const std::size_t pro = out.find(" VESKALIN Protocol file not found, creating one....\r\n");
  // The messages must come in this order: configuration searched, then created, then the same for
  // the protocol file. A text that isn't found gives npos, the largest value, which makes one of
  // these comparisons fail for the first three but not for `pro`, hence the separate check.
  EXPECT_LT(first, cfg);
  EXPECT_LT(cfg, second);
  EXPECT_LT(second, pro);
  EXPECT_NE(pro, std::string::npos);

  EXPECT_EQ(fs.get("VESKALIN.CFG"), std::string(390, '\0'));
  EXPECT_TRUE(fs.get("VESKALIN.PRO") == new_protocol_file());
  // Stops the test if no key was read on Basic Setup, since the next line takes the first read.
  ASSERT_EQ(basic_reads(), 1);
  EXPECT_EQ(WatchedConsole::text(con.reads.front().screen, 46, 3, 12), "EXITINFO.BBS");
  // 2 seconds for each message, 2 for the closing one and 1 before the end.
  EXPECT_EQ(clock.now().second, 7);
  // The screen is left cleared in light grey on black.
  EXPECT_EQ(con.text_at(1, 13, 80), std::string(80, ' '));
  EXPECT_EQ(con.cell(1, 1).fg, colour::light_grey);
  EXPECT_EQ(con.cell(80, 25).bg, colour::black);
  EXPECT_NE(out.find("NEW DATA NOT SAVED... EXITING"), std::string::npos);
}

// With a single .CFG file there is nothing to choose, so the first keys already go to the first
// Basic Setup field. The name typed in lower case is saved in capitals.
TEST_F(VeskfigStartup, OneConfigurationFileIsUsedWithoutAChooser) {
  fs.put("NODE1.CFG", new_config_file());
  EXPECT_EQ(run("x.dil\r" + F1), 0);
  EXPECT_EQ(decode_config_rec(*fs.get("NODE1.CFG")).dontwant, "X.DIL");
  EXPECT_FALSE(fs.exists("VESKALIN.CFG"));
  EXPECT_TRUE(fs.exists("VESKALIN.PRO"));
  EXPECT_EQ(count(con.transcript(), "Control File Not Found"), 1);  // for the protocol file
  EXPECT_EQ(basic_reads(), static_cast<int>(con.reads.size()));     // no key asked for elsewhere
  EXPECT_NE(con.transcript().find("NEW DATA SAVED... EXITING"), std::string::npos);
}

// The blank moves the chooser to the second name and Enter takes it; F1 then saves on Basic Setup.
// Losing its trailing backslash marks C02.CFG as the file that was saved, while C01.CFG must keep
// its own.
TEST_F(VeskfigStartup, ChooserOffersTheFirstTwentyOfTwentyFive) {
  for (int i = 1; i <= 25; ++i) {
    config_rec c;
    c.up_dir = "D:\\DIR" + std::to_string(i) + "\\";
    fs.put("C" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".CFG", encode(c));
  }
  fs.put("VESKALIN.PRO", new_protocol_file());
  EXPECT_EQ(run(" \r" + F1), 0);
  const Screen& chooser = con.reads.front().screen;
  EXPECT_EQ(WatchedConsole::text(chooser, 5, 2, 25), "Selected Config   File ->");
  EXPECT_EQ(WatchedConsole::text(chooser, 30, 2, 12), "C01.CFG     ");
  EXPECT_EQ(WatchedConsole::text(chooser, 44, 2, 9), "(1 of 20)");
  EXPECT_EQ(WatchedConsole::text(con.reads[1].screen, 44, 2, 9), "(2 of 20)");
  EXPECT_EQ(decode_config_rec(*fs.get("C02.CFG")).up_dir, "D:\\DIR2");  // saved
  EXPECT_EQ(decode_config_rec(*fs.get("C01.CFG")).up_dir, "D:\\DIR1\\");
}

// Abandoning still writes the record, but with the bytes as they were read. A file of 100 bytes
// therefore gains 290 zeros to reach 390, and whatever lies past byte 390 is not touched.
TEST_F(VeskfigStartup, EscRightAfterStartWritesTheFileBackAsItWas) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string after;
  };
  const std::string busy = busy_config_bytes();
  const std::vector<Case> cases = {
      {"a whole record, bytes after the terminators included", busy, busy},
      {"a short file is extended with zeros", busy.substr(0, 100),
       busy.substr(0, 100) + std::string(290, '\0')},
      {"an empty file", "", std::string(390, '\0')},
      {"bytes past the record stay", busy + "more", busy + "more"},
  };
  for (const Case& c : cases) {
    VeskfigRun r;
    r.door_directory(c.bytes);
    EXPECT_EQ(r.run(Esc), 0) << c.what;
    EXPECT_TRUE(*r.fs.get("VESKALIN.CFG") == c.after) << c.what;
  }
}

// Fields on more than one step of the screen are changed before Esc. The comparison is of raw
// bytes, so the filler behind the terminators has to survive as well.
TEST_F(VeskfigStartup, EditsAbandonedWithEscLeaveTheFileAlone) {
  fs.put("VESKALIN.CFG", busy_config_bytes());
  fs.put("VESKALIN.PRO", new_protocol_file());
  EXPECT_EQ(run("changed.dil\r" + PgDn + "c:\\other\r" + Esc), 0);
  EXPECT_TRUE(*fs.get("VESKALIN.CFG") == busy_config_bytes());
}

TEST_F(VeskfigStartup, UploadDirectoryIsNormalisedOnSave) {
  struct Case {
    std::string up_dir, saved;
  };
  // One trailing backslash is removed and no more, so a doubled one leaves one behind. A blank or
  // a newline ends the path, and an empty path stays empty.
  const std::vector<Case> cases = {
      {"D:\\NEW\\", "D:\\NEW"}, {"D:\\", "D:"},        {"D:\\NEW\\\\", "D:\\NEW\\"},
      {"D:\\NEW X", "D:\\NEW"}, {"D:\\A\nB", "D:\\A"}, {"", ""},
  };
  // F1 at once saves the normalised record.
  for (const Case& c : cases) {
    VeskfigRun r;
    config_rec start;
    start.up_dir = c.up_dir;
    r.door_directory(encode(start));
    EXPECT_EQ(r.run(F1), 0) << c.up_dir;
    EXPECT_EQ(decode_config_rec(*r.fs.get("VESKALIN.CFG")).up_dir, c.saved) << c.up_dir;
  }

  // The other paths are saved as typed.
  config_rec start;
  start.up_dir = "D:\\NEW\\";
  start.upload_log = "C:\\LOG\\";
  fs.put("VESKALIN.CFG", encode(start));
  fs.put("VESKALIN.PRO", new_protocol_file());
  EXPECT_EQ(run(F1), 0);
  const config_rec saved = decode_config_rec(*fs.get("VESKALIN.CFG"));
  EXPECT_EQ(saved.up_dir, "D:\\NEW");
  EXPECT_EQ(saved.upload_log, "C:\\LOG\\");
}

// Two .CFG files make the chooser appear, and the single .PRO file is taken without one, so the
// key that closed the first chooser is still the last key when the setup loop begins. In the F2
// case the first Esc leaves Protocol Setup and the second ends the program from Basic Setup.
TEST_F(VeskfigStartup, KeyThatClosedTheChooserActsFirst) {
  struct Case {
    const char* what;
    std::string keys;
    int tape_enable_mode;
    bool saved;
    int basic_reads;     // keys read on the Basic Setup screen
    int protocol_reads;  // and on the Protocol Setup screen
    int first_row;       // row of the first Basic Setup field asked for (0: none)
  };
  const std::vector<Case> cases = {
      {"Esc ends at once without saving", Esc, 0, false, 0, 0, 0},
      {"F1 ends at once with saving", F1, 0, true, 0, 0, 0},
      {"F2 goes straight to the protocols", F2 + Esc + Esc, 0, false, 1, 1, 1},
      {"PgUp starts with a step back", PgUp + Esc, 1, false, 1, 0, 20},
      {"PgUp without tape fetch", PgUp + Esc, 0, false, 1, 0, 18},
      {"Enter starts at the first field", "\r" + Esc, 0, false, 1, 0, 1},
  };
  for (const Case& c : cases) {
    VeskfigRun r;
    config_rec start;
    start.up_dir = "D:\\NEW\\";
    start.tape_enable_mode = static_cast<std::int16_t>(c.tape_enable_mode);
    r.fs.put("A.CFG", encode(start));
    r.fs.put("B.CFG", encode(start));
    r.fs.put("VESKALIN.PRO", new_protocol_file());
    EXPECT_EQ(r.run(c.keys), 0) << c.what;
    // The first file in the list is the one chosen. Its trailing backslash is gone only if the
    // record was saved.
    EXPECT_EQ(decode_config_rec(*r.fs.get("A.CFG")).up_dir, c.saved ? "D:\\NEW" : "D:\\NEW\\")
        << c.what;
    EXPECT_FALSE(r.con.key_waiting()) << c.what;
    EXPECT_EQ(r.reads_on(30, "VESKALIN Basic Setup"), c.basic_reads) << c.what;
    EXPECT_EQ(r.reads_on(26, "VESKALIN Protocol Setup"), c.protocol_reads) << c.what;
    // Takes the cursor row at the first key read on Basic Setup; 0 remains if the screen never
    // asked for a key.
    int first_row = 0;
    for (const WatchedConsole::Read& read : r.con.reads) {
      if (WatchedConsole::text(read.screen, 30, 1, 20) == "VESKALIN Basic Setup") {
        first_row = read.screen.cur_y;
        break;
      }
    }
    EXPECT_EQ(first_row, c.first_row) << c.what;
  }
}

// The same F1 with a .PRO file present would end the program at once with saving. Here the search
// for the missing protocol file drops that key, so Basic Setup opens and reads the Esc.
TEST_F(VeskfigStartup, MissingProtocolFileForgetsTheChooserKey) {
  fs.put("A.CFG", new_config_file());
  fs.put("B.CFG", new_config_file());
  EXPECT_EQ(run(F1 + Esc), 0);
  EXPECT_EQ(basic_reads(), 1);
  EXPECT_TRUE(fs.exists("VESKALIN.PRO"));
}

// no_update makes opening an existing file fail, and no_create makes creating a missing one fail.
// In both situations the run has to end with status 1 and name the file in the error and on the
// screen.
TEST_F(VeskfigStartup, FileThatCanNeitherBeOpenedNorCreated) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // present at the start
    std::string no_update, no_create;
    std::string named;  // in the message
  };
  const std::vector<Case> cases = {
      {"configuration in a directory that takes no new files",
       {},
       "",
       "VESKALIN.CFG",
       "VESKALIN.CFG"},
      {"configuration that exists but cannot be written",
       {"VESKALIN.CFG"},
       "VESKALIN.CFG",
       "",
       "VESKALIN.CFG"},
      {"protocol table that cannot be created",
       {"VESKALIN.CFG"},
       "",
       "VESKALIN.PRO",
       "VESKALIN.PRO"},
      {"protocol table that exists but cannot be written",
       {"VESKALIN.CFG", "VESKALIN.PRO"},
       "VESKALIN.PRO",
       "",
       "VESKALIN.PRO"},
  };
  for (const Case& c : cases) {
    VeskfigRun r;
    for (const std::string& name : c.files) r.fs.put(name, "old contents");
    if (!c.no_update.empty()) r.fs.refuse_open(c.no_update, OpenMode::update);
    if (!c.no_create.empty()) r.fs.refuse_open(c.no_create, OpenMode::create);
    EXPECT_EQ(r.run(Esc), 1) << c.what;
    EXPECT_NE(r.error.find(c.named), std::string::npos) << c.what;
    EXPECT_NE(r.con.transcript().find("CAN NOT OPEN OR CREATE " + c.named), std::string::npos)
        << c.what;
    // "old contents" is shorter than a record, so even writing the configuration back unchanged
    // would show up as added zeros.
    for (const std::string& name : c.files)
      EXPECT_EQ(r.fs.get(name), "old contents") << c.what << ": " << name;
    EXPECT_TRUE(r.con.reads.empty()) << c.what;  // no screen was shown
    // A failure on the configuration file ends the run before the protocol file is looked for, so
    // none may have been created.
    if (c.named == "VESKALIN.CFG") {
      EXPECT_FALSE(r.fs.exists("VESKALIN.PRO")) << c.what;
    }
  }
}

// The file opens but refuses to be written, so the failure comes only at the save, after the
// editing. The status must be 1, and the success message must not appear anywhere in the
// transcript.
TEST_F(VeskfigStartup, FailedSaveIsNotReportedAsSaved) {
  fs.put("VESKALIN.CFG", busy_config_bytes());
  fs.put("VESKALIN.PRO", new_protocol_file());
  fs.open_read_only("VESKALIN.CFG");
  EXPECT_EQ(run("new.dil\r" + F1), 1);
  EXPECT_NE(error.find("VESKALIN.CFG"), std::string::npos);
  EXPECT_EQ(con.transcript().find("NEW DATA SAVED"), std::string::npos);
  EXPECT_NE(con.transcript().find("NEW DATA NOT SAVED: CAN NOT WRITE VESKALIN.CFG"),
            std::string::npos);
  EXPECT_TRUE(*fs.get("VESKALIN.CFG") == busy_config_bytes());
}

// Files of any length and content and any keys: VESKFIG ends normally, the
// configuration's first 390 bytes are all it writes, and the protocol table
// changes only in whole entries among the first 16.
TEST(VeskfigAnyInput, FilesAndKeysOfAnyKind) {
  // The fixed seed gives the same 300 trials in each run, so a reported trial number can be
  // reproduced.
  std::mt19937 rng(390567);
  // About one byte in four is forced to zero, so text fields often end early instead of running to
  // their full width.
  auto bytes = [&](std::size_t n) {
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(rng() % 4 ? rng() % 256 : 0);
    return out;
  };
  // Keys the screens react to. About half of the keys come from this list, because random bytes
  // alone would seldom get through the screens to a save.
  const std::string useful[] = {
      F1,   F2,   PgUp, PgDn, Down, ext(key::Up), ext(key::Left), ext(key::Right),
      "\r", "\b", " ",  "-",  "1",  "5",          "17",           "\x1b"};
  int configs_saved = 0, entries_saved = 0;  // the keys reach both kinds of save
  for (int trial = 0; trial < 300; ++trial) {
    MemConsole con;
    FaultFileSystem fs;
    FakeClock clock;
    // Up to 599 bytes, so the file may be shorter or longer than the 390-byte record. The protocol
    // file below likewise falls on both sides of 16 records.
    const std::string cfg = bytes(rng() % 600);
    const std::string pro = bytes(rng() % (18 * protocol_rec_size));
    fs.put("VESKALIN.CFG", cfg);
    fs.put("VESKALIN.PRO", pro);
    if (rng() % 2) fs.put("USERS.DIL", "u");
    std::string keys;
    for (int k = static_cast<int>(rng() % 120); k > 0; --k)
      keys += rng() % 2 ? useful[rng() % std::size(useful)] : std::string(1, bytes(1)[0]);
    con.push_keys(keys);
    Veskfig fig(con, fs, clock);
    ASSERT_EQ(fig.run(), 0) << "trial " << trial;

    const std::string cfg_after = *fs.get("VESKALIN.CFG");
    // Both ways out write a whole record, so a file of 100 bytes ends with 390 and one of 500
    // keeps its 500.
    ASSERT_EQ(cfg_after.size(), std::max<std::size_t>(cfg.size(), config_rec_size));
    if (cfg.size() > config_rec_size) {
      ASSERT_TRUE(cfg_after.substr(config_rec_size) == cfg.substr(config_rec_size));
    }
    const std::string pro_after = *fs.get("VESKALIN.PRO");
    const std::size_t table = protocol_count * protocol_rec_size;
    ASSERT_GE(pro_after.size(), pro.size());
    // The size changes only when an entry beyond the old end is saved, and the file then ends
    // exactly after that entry. With two and a half records, saving entry 5 gives five whole
    // records.
    ASSERT_TRUE(pro_after.size() == pro.size() ||
                (pro_after.size() <= table && pro_after.size() % protocol_rec_size == 0))
        << "trial " << trial;
    if (pro.size() > table) {
      ASSERT_TRUE(pro_after.substr(table) == pro.substr(table)) << "trial " << trial;
    }
    // The old contents are filled with zeros before the comparison, so a short file that was
    // merely extended doesn't count as saved.
    configs_saved += cfg_after.substr(0, config_rec_size) !=
                     (cfg + std::string(config_rec_size, '\0')).substr(0, config_rec_size);
    entries_saved += pro_after != pro;
  }
  // Without these two checks the test would pass even if none of the random keys ever led to a
  // save.
  EXPECT_GT(configs_saved, 0);
  EXPECT_GT(entries_saved, 0);
}

}  // namespace
}  // namespace vk
