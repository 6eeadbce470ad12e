/*
 * Drives the Basic Setup screen with scripted keys and checks what stands on the console, which
 * fields the cursor visits and what is stored. Some tests call edit_config directly and look at
 * the record and the final screen; others run the whole program and decode VESKALIN.CFG
 * afterwards. The console keeps the screen as it was at its reads, and the checks on field order
 * and on the warning work from those copies. Keys are queued before a run starts, and the table
 * tests build a new VeskfigRun for each case.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "veskfig/veskfig_fixture.h"

namespace vk {
namespace {

// A run begins on field 1, so times(n, PgDn) ends on field n + 1 as far as field 18: times(7,
// PgDn) stands on the port, field 8.
std::string times(int n, const std::string& keys) {
  std::string out;
  for (int i = 0; i < n; ++i) out += keys;
  return out;
}

// Offers the whole program as `fig` and the one screen as `basic`. Both are built on the same con,
// fs and clock, so pushed keys and stored files reach whichever is run.
struct VeskfigBasicSetup : testing::Test {
  WatchedConsole con;
  FaultFileSystem fs;
  FakeClock clock;
  Veskfig fig{con, fs, clock};
  // The Basic Setup screen on its own, on a field editor as the program's.
  ToolScreen screen{con};
  // Members are built in the order they are declared, and these depend on the ones before them: ed
  // needs screen, fields needs both, basic needs fields.
  FieldEditor ed{screen};
  SetupFields fields{screen, ed, clock};
  BasicSetup basic{fields, fs, clock};

  // Text at (x, y) of the inner window (2, 2)-(79, 23).
  std::string at(int x, int y, int n) { return con.text_at(x + 1, y + 1, n); }

  config_rec run_on(const config_rec& start, const std::string& keys) {
    fs.put("VESKALIN.CFG", encode(start));
    fs.put("VESKALIN.PRO", new_protocol_file());
    con.push_keys(keys);
    EXPECT_EQ(fig.run(), 0);
    return decode_config_rec(*fs.get("VESKALIN.CFG"));
  }

  // The Basic Setup field asked for at each extended key (and at the end of
  // the keys), told by where the cursor stood.
  static std::vector<int> fields_visited(const std::vector<WatchedConsole::Read>& reads) {
    std::vector<int> out;
    for (const WatchedConsole::Read& r : reads) {
      // An extended key arrives as a 0 and then its code. Passing over bytes above 0 drops the
      // codes and the typed characters, so one PgDn counts once.
      if (r.byte > 0) continue;
      if (WatchedConsole::text(r.screen, 30, 1, 20) != "VESKALIN Basic Setup") continue;
      const int x = r.screen.cur_x, y = r.screen.cur_y;
      // A field's row is its number, with two exceptions: row 13 holds fields 13 (column 45) and
      // 14 (column 71), and field 19 is edited on row 20, below its label.
      out.push_back(y == 13 ? (x < 71 ? 13 : 14) : y == 20 ? 19 : y);
    }
    return out;
  }
};

TEST_F(VeskfigBasicSetup, FreshConfigurationIsDrawnAtItsPlaces) {
  config_rec config1{};
  con.push_keys(Esc);
  EXPECT_EQ(basic.edit_config(config1, config_rec{}), KeyCode::esc);

  struct Text {
    int x, y;
    std::string text;
  };
  // Field 13's label is checked in two pieces because its value is drawn over the blanks between
  // them: 34 characters from column 5, then 10 blanks, put the second piece at 5 + 34 + 10 = 49.
  const std::vector<Text> labels = {
      {5, 1, "DON'T WANT CFG"},
      {5, 2, "BBS EXIT FILE TYPE"},
      {5, 3, "UPLOAD DIRECTORY  (EX. D:\\NEW)"},
      {5, 4, "UPLOAD LOG  (EX. C:\\BBS\\UPLOADS.LOG)"},
      {5, 5, "DOWNLOAD LOG  (EX. C:\\BBS\\DOWN.LOG)"},
      {5, 6, "SYSTEM/BBS LOG  (EX. C:\\BBS\\SYSTEM.LOG)"},
      {5, 7, "DSZ LOG PATH    (EX. C:\\BBS\\DSZ.LOG)"},
      {5, 8, "COM PORT (1-4)"},
      {5, 9, "MINIMUM UPLOAD PARTITION SPACE (IN 'K')"},
      {5, 10, "NEW USER POINTS (DEFAULT)"},
      {5, 11, "POINTS GIVEN FOR UPLOAD (DEFAULT)"},
      {5, 12, "UPLOAD POINTS (ASSIGNED NEW FILE)"},
      {5, 13, "PAY POINTS (GIVEN TO THE UPLOADER)"},
      {49, 13, "Upload Time Payback X"},
      {8, 14, " WHEN HIS FILE IS DOWNLOADED)"},
      {5, 15, "EXEMPT Security Level (0-NONE)"},
      {5, 16, "ADD COUNTER ([000])"},
      {5, 17, "ADD +++++ (for MNM)"},
      {5, 18, "ENABLE TAPE FETCH"},
      {5, 19, "TAPE COMMAND STRING"},
      {5, 21, "%1=String after |,  %2=Restore destination  "},
      {5, 22, "%3=File name to restore, %4=Restore file name and path, %5=List File"},
  };
  for (const Text& t : labels) {
    EXPECT_EQ(at(t.x, t.y, static_cast<int>(t.text.size())), t.text) << t.text;
    EXPECT_EQ(con.cell(t.x + 1, t.y + 1).fg, colour::white) << t.text;
    EXPECT_EQ(con.cell(t.x + 1, t.y + 1).bg, colour::black) << t.text;
  }
  const std::vector<Text> values = {
      {45, 2, "EXITINFO.BBS"}, {45, 8, "0"},    {45, 9, "0"},
      {45, 10, "0"},           {45, 11, "0"},   {45, 12, "0"},
      {45, 13, "0"},           {71, 13, "0"},   {45, 15, "0"},
      {45, 16, "NO "},         {45, 17, "NO "}, {45, 18, "NOT USED                 "},
  };
  for (const Text& t : values) {
    EXPECT_EQ(at(t.x, t.y, static_cast<int>(t.text.size())), t.text) << t.text;
    EXPECT_EQ(con.cell(t.x + 1, t.y + 1).fg, colour::yellow) << t.text;
    EXPECT_EQ(con.cell(t.x + 1, t.y + 1).bg, colour::brown) << t.text;
  }
  for (int row : {1, 3, 4, 5, 6, 7}) EXPECT_EQ(at(45, row, 30), std::string(30, ' ')) << row;
  EXPECT_EQ(con.cell(46 + 1, 8 + 1).bg, colour::black);  // the port is drawn one digit wide

  // The frame.
  EXPECT_EQ(con.text_at(2, 1, 11), "Version 1.5");
  EXPECT_EQ(con.text_at(30, 1, 20), "VESKALIN Basic Setup");
  EXPECT_EQ(con.text_at(3, 24, 75),
            " ESC to ABORT  F1 to SAVE and EXIT  F2 Protocols PGDN/PGUP to change fields");
  EXPECT_EQ(con.text_at(10, 25, 56), "        Any key to toggle field, CARRIAGE RETURN accepts");
  EXPECT_EQ(con.cell(1, 1).bg, colour::blue);
  EXPECT_EQ(con.cell(2, 1).fg, colour::yellow);
}

// One key sequence and the fields it should visit. With n paging or function keys `visited` has n
// + 1 entries, the last being where the cursor stood when the keys ran out.
struct Order {
  const char* what;
  int tape_enable_mode;
  std::string keys;
  std::vector<int> visited;
};

TEST_F(VeskfigBasicSetup, FieldOrderWithPagingKeys) {
  std::vector<int> one_to_18, one_to_19;
  for (int i = 1; i <= 18; ++i) one_to_18.push_back(i);
  one_to_19 = one_to_18;
  one_to_19.push_back(19);
  auto then = [](std::vector<int> v, std::initializer_list<int> more) {
    v.insert(v.end(), more);
    return v;
  };
  // edit_config first sets the next field, then PgUp steps back two: from field 3 that is 4 - 2 =
  // 2. Fields 13 and 15 leave out the first step, hence 13 - 2 = 11 and 15 - 2 = 13. From field 19
  // the next is 1, and stepping back wraps onto 19 again.
  const std::vector<Order> cases = {
      {"without tape fetch PgDn passes field 19 over", 0, times(19, PgDn), then(one_to_18, {1, 2})},
      {"with tape fetch PgDn reaches field 19", 1, times(20, PgDn), then(one_to_19, {1, 2})},
      {"PgUp on field 1 goes to 19, and stays there", 2, PgUp + PgUp + PgUp, {1, 19, 19, 19}},
      {"without tape fetch PgUp on field 1 lands on 18", 0, PgUp + PgUp, {1, 18, 17}},
      {"PgUp on field 13 goes to 11", 0, times(12, PgDn) + PgUp,
       then(std::vector<int>(one_to_18.begin(), one_to_18.begin() + 13), {11})},
      {"PgUp on field 15 goes to 13", 0, times(14, PgDn) + PgUp,
       then(std::vector<int>(one_to_18.begin(), one_to_18.begin() + 14), {15, 13})},
      {"PgUp on field 3 goes to 2", 0, PgDn + PgDn + PgUp, {1, 2, 3, 2}},
      {"PgUp on a toggle goes back one", 0, PgDn + PgUp, {1, 2, 1}},
      {"Down arrow, F3 and End move on",
       0,
       PgDn + PgDn + Down + ext(key::F3) + ext(key::End),
       {1, 2, 3, 4, 5, 6}},
  };
  for (const Order& c : cases) {
    VeskfigRun r;
    config_rec start;
    start.tape_enable_mode = static_cast<std::int16_t>(c.tape_enable_mode);
    r.door_directory(encode(start));
    r.run(c.keys);
    EXPECT_EQ(fields_visited(r.con.reads), c.visited) << c.what;
  }
}

// `start` and `expect` may be null: the record then begins at its defaults, or is expected back
// unchanged.
struct Stored {
  const char* what;
  std::function<void(config_rec&)> start;
  std::string keys;
  std::function<void(config_rec&)> expect;  // changes from start
};

TEST_F(VeskfigBasicSetup, StoresWhatWasTyped) {
  // A field filled to its width moves on without Enter. So 12 in the port (2 wide) and 123456 in
  // the partition space (6 wide) are followed directly by F1, which is read on the next field.
  const std::vector<Stored> cases = {
      {"typed paths are upper-cased; the upload directory is cut at a blank", nullptr,
       PgDn + PgDn + "d:\\new\r" + "c:\\up.log\r" + F1,
       [](config_rec& c) {
         c.up_dir = "D:\\NEW";
         c.upload_log = "C:\\UP.LOG" + std::string(21, ' ');
       }},
      {"a path left at once with Enter keeps its case; F1 first takes the buffer",
       [](config_rec& c) {
         // Four Enters pass fields 1 to 4, so F1 is pressed on field 5, down_log. The Enter on
         // field 4 counts as no change, and text_field returns before storing the upper-cased
         // buffer.
         c.upload_log = "c:\\Mixed.log";
         c.down_log = "c:\\down.log";
       },
       "\r\r\r\r" + F1, [](config_rec& c) { c.down_log = "C:\\DOWN.LOG"; }},
      {"the don't-want name ends at its first blank", nullptr, "my list.dil\r" + F1,
       [](config_rec& c) { c.dontwant = "MY"; }},
      {"a don't-want name beginning with a blank is emptied",
       [](config_rec& c) { c.dontwant = " X.DIL"; }, "\r" + F1,
       [](config_rec& c) { c.dontwant = ""; }},
      {"a digit over 25 gives 75", [](config_rec& c) { c.new_point = 25; },
       times(9, PgDn) + "7\r" + F1, [](config_rec& c) { c.new_point = 75; }},
      {"a digit and a blank give the digit", [](config_rec& c) { c.new_point = 25; },
       times(9, PgDn) + "7 \r" + F1, [](config_rec& c) { c.new_point = 7; }},
      {"port 12 is accepted", nullptr, times(7, PgDn) + "12" + F1,
       [](config_rec& c) { c.port = 12; }},
      {"the partition space is a 32-bit number", nullptr, times(8, PgDn) + "123456" + F1,
       [](config_rec& c) { c.min_k = 123456; }},
      {"negative numbers are kept", nullptr, times(14, PgDn) + "-5\r" + F1,
       [](config_rec& c) { c.exempt = -5; }},
      {"pay points and payback share a line but not a field", nullptr,
       times(12, PgDn) + "5\r" + "  \r" + F1,
       [](config_rec& c) {
         c.pay_down = 5;
         c.pay_time = 2;
       }},
      {"toggles step; F2 steps them too", nullptr, times(15, PgDn) + " \r" + F2 + "\r" + F1,
       [](config_rec& c) {
         // The blank steps field 16 and F2 steps field 17, so F2 does not leave the screen from a
         // toggle, whereas F1 on field 18 does.
         c.count_mode = 1;
         c.date_mode = 1;
       }},
      {"the restore command is edited with tape fetch on",
       [](config_rec& c) { c.tape_enable_mode = 2; }, times(18, PgDn) + "restore %3\r" + F1,
       [](config_rec& c) { c.tape_command = "RESTORE %3" + std::string(60, ' '); }},
      // A full field moves on as after Enter, even when its last character
      // has the code of F1 (';'), F2 ('<') or PgUp ('I').
      {"a full field ending in ';' moves on", nullptr,
       PgDn + PgDn + std::string(29, 'a') + ";" + "x\r" + F1,
       [](config_rec& c) {
         // 29 letters and the ';' fill the 30 columns, so the x must land in field 4. Were the ';'
         // taken as F1, the screen would end there and upload_log would stay empty.
         c.up_dir = std::string(29, 'A') + ";";
         c.upload_log = "X" + std::string(29, ' ');
       }},
      {"a full field ending in '<' moves on", nullptr, std::string(29, 'd') + "<" + "x\r" + F1,
       [](config_rec& c) {
         c.dontwant = std::string(29, 'D') + "<";
         c.bbs_type = 1;
       }},
      {"a full field ending in 'I' moves on", nullptr,
       times(3, PgDn) + std::string(29, 'l') + "I" + "y\r" + F1,
       [](config_rec& c) {
         c.upload_log = std::string(29, 'L') + "I";
         c.down_log = "Y" + std::string(29, ' ');
       }},
      {"a typed ';' steps a toggle", nullptr, times(15, PgDn) + ";\r" + F1,
       [](config_rec& c) { c.count_mode = 1; }},
      {"reserved fields are kept",
       [](config_rec& c) {
         c.update_type = 7;
         c.max_time = -2;
       },
       F1, nullptr},
  };
  for (const Stored& c : cases) {
    VeskfigRun r;
    config_rec start;
    if (c.start) c.start(start);
    // The whole record is compared, so a change to a member that the case does not list fails too.
    config_rec expected = start;
    if (c.expect) c.expect(expected);
    r.door_directory(encode(start));
    EXPECT_EQ(r.run(c.keys), 0) << c.what;
    EXPECT_EQ(decode_config_rec(*r.fs.get("VESKALIN.CFG")), expected) << c.what;
  }
}

// Both calls share `ed`, whose last key, F2, carries over from the first to the second. The port
// is edited two columns wide but drawn one wide on entry, so the record keeps 12 while 1 is shown.
TEST_F(VeskfigBasicSetup, RebuiltScreenShowsTheFirstDigitOfThePort) {
  config_rec config1{};
  con.push_keys(times(7, PgDn) + "12" + F2);
  EXPECT_EQ(basic.edit_config(config1, config_rec{}), KeyCode::f2);
  EXPECT_EQ(config1.port, 12);
  // Entered again with the F2 that left it, the screen is drawn anew and
  // left at once.
  EXPECT_EQ(basic.edit_config(config1, config_rec{}), KeyCode::f2);
  EXPECT_EQ(at(45, 8, 2), "1 ");
}

struct BbsCase {
  const char* what;
  bool users_dil;
  std::string keys;  // after stepping the toggle and leaving it
  bool dialog;
  int bbs_type;
  bool dil_renamed;
};

TEST_F(VeskfigBasicSetup, BbsTypeWarning) {
  // PgDn goes to field 2, the blank steps the type from 0 to 1 and Enter leaves the toggle, which
  // is when bbs_type_field compares it with the stored type.
  const std::string change = PgDn + " \r";
  // The rename is done as soon as 1 is answered, not when the record is saved, so the last case
  // ends with type 0 in the file and USERS.DIL renamed. In the extended key case the first F1 is
  // the answer and the second saves.
  const std::vector<BbsCase> cases = {
      {"no user file, no question", false, change + F1, false, 1, false},
      {"1 keeps the new type and renames the user file", true, change + "1" + F1, true, 1, true},
      {"2 keeps the previous type", true, change + "2" + F1, true, 0, false},
      {"Esc keeps the previous type", true, change + Esc + F1, true, 0, false},
      {"an extended key is one answer", true, change + F1 + F1, true, 0, false},
      {"stepping back to the file's type asks nothing", true, PgDn + "  \r" + F1, false, 0, false},
      {"leaving with Esc still asks; the rename stays", true, PgDn + " " + Esc + "1", true, 0,
       true},
  };
  for (const BbsCase& c : cases) {
    VeskfigRun r;
    r.door_directory();
    if (c.users_dil) r.fs.put("USERS.DIL", "new records");
    r.fs.put("USERS.BAK", "older back-up");
    EXPECT_EQ(r.run(c.keys), 0) << c.what;
    EXPECT_EQ(r.con.key_waiting(), false) << c.what;

    // The warning is taken down once answered, so it is looked for in the kept screens. Its title
    // is put at (15, 2) in a pane starting at (20, 5): column 20 + 15 - 1 = 34, row 5 + 2 - 1 = 6.
    bool asked = false;
    for (const WatchedConsole::Read& read : r.con.reads)
      asked |= WatchedConsole::text(read.screen, 34, 6, 13) == "!! WARNING !!";
    EXPECT_EQ(asked, c.dialog) << c.what;
    const config_rec saved = decode_config_rec(*r.fs.get("VESKALIN.CFG"));
    EXPECT_EQ(saved.bbs_type, c.bbs_type) << c.what;
    EXPECT_EQ(saved.up_dir, "") << c.what;  // no answer key leaked into the next field
    if (c.users_dil) {
      EXPECT_EQ(r.fs.exists("USERS.DIL"), !c.dil_renamed) << c.what;
      EXPECT_EQ(*r.fs.get("USERS.BAK"), c.dil_renamed ? "new records" : "older back-up") << c.what;
    }
  }
}

TEST_F(VeskfigBasicSetup, UserFileThatCannotBeRenamedKeepsThePreviousType) {
  // The door would read the old records in the new layout: the type stays.
  fs.put("USERS.DIL", "old layout");
  // A directory of that name makes the rename fail, although replacing is asked for.
  ASSERT_TRUE(fs.make_directory("USERS.BAK"));
  EXPECT_EQ(run_on(config_rec{}, PgDn + " \r" + "1" + F1).bbs_type, 0);
  EXPECT_EQ(fs.get("USERS.DIL"), "old layout");
  // The message is gone once the screen is restored, so it is looked for in the transcript and not
  // on the final screen.
  EXPECT_NE(con.transcript().find("USERS.DIL NOT RENAMED"), std::string::npos);
}

TEST_F(VeskfigBasicSetup, WarningIsDrawnAndTheScreenComesBack) {
  fs.put("USERS.DIL", "x");
  config_rec config1{};
  con.push_keys(PgDn + " \r" + "2" + Esc);
  EXPECT_EQ(basic.edit_config(config1, config_rec{}), KeyCode::esc);
  const WatchedConsole::Read* dialog = nullptr;
  for (const WatchedConsole::Read& r : con.reads)
    if (WatchedConsole::text(r.screen, 34, 6, 13) == "!! WARNING !!") dialog = &r;
  ASSERT_NE(dialog, nullptr);
  // Window (20, 5)-(60, 20), white on red; the choices in yellow.
  EXPECT_EQ(WatchedConsole::text(dialog->screen, 21, 8, 33), "Changing this function will alter");
  EXPECT_EQ(WatchedConsole::text(dialog->screen, 21, 15, 39),
            "USERS.DIL will be renamed to USERS.BAK ");
  EXPECT_EQ(WatchedConsole::text(dialog->screen, 26, 17, 22), "<1> Keep NEW Selection");
  EXPECT_EQ(WatchedConsole::text(dialog->screen, 21, 20, 12), "SELECTION?  ");
  // Cells are stored row by row, 80 to a row, counted from 0: row 6, column 34 is cell 5 * 80 + 33
  // = 433.
  const Cell& warn = dialog->screen.cells[(6 - 1) * 80 + (34 - 1)];
  EXPECT_EQ(warn.fg, colour::white);
  EXPECT_EQ(warn.bg, colour::red);
  EXPECT_EQ(dialog->screen.cells[(17 - 1) * 80 + (26 - 1)].fg, colour::yellow);
  // Afterwards: the Basic Setup screen again, with the file's type.
  EXPECT_NE(con.text_at(34, 6, 13), "!! WARNING !!");
  EXPECT_EQ(at(5, 5, 12), "DOWNLOAD LOG");
  // The restored picture was saved after the toggle had stepped to DORINFO.DEF; bbs_type_field
  // draws the value again to bring back EXITINFO.BBS.
  EXPECT_EQ(at(45, 2, 12), "EXITINFO.BBS");
  EXPECT_EQ(config1.bbs_type, 0);
  EXPECT_EQ(con.screen().win_left, 2);
  EXPECT_EQ(con.screen().win_top, 2);
}

}  // namespace
}  // namespace vk
