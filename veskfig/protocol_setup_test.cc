/*
 * Runs the whole VESKFIG program on scripted keys and checks what its Protocol Setup screen shows
 * and what it leaves in VESKALIN.PRO. A test builds a table of known records, and
 * ProtocolRun::edit stores it, opens the screen with F2 and ends with Esc. The test then compares
 * the file's bytes, one decoded entry, or the pictures taken at each key read. The queued keys
 * must leave the Protocol Setup screen themselves, so that the closing Esc is read on the Basic
 * Setup screen. Loops over cases build a new ProtocolRun each time, so files and recorded reads
 * don't carry over.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "veskfig/veskfig_fixture.h"

namespace vk {
namespace {

// Entry n: key 'A' + n - 1, name "PROTO n", batch n, download "DSZ sz n".
protocol_rec numbered(int n) {
  // Fields not set here keep the defaults of new_protocol_rec. Assigning a braced list replaces
  // the whole word array, so the words not given become empty strings. p[0] is the download
  // command and p[1] the upload command.
  protocol_rec r = new_protocol_rec();
  r.pro_key = static_cast<char>('A' + n - 1);
  r.pname = "PROTO " + std::to_string(n);
  r.desc = "Description " + std::to_string(n);
  r.p[0] = {"DSZ", "sz", std::to_string(n)};
  r.p[1] = {"DSZ", "rz"};
  r.batch = static_cast<std::int16_t>(n);
  return r;
}

// Records follow each other with no header, so entry n starts at byte (n - 1) * protocol_rec_size.
// The default of 16 fills the table; a smaller count gives a short file.
std::string numbered_table(int count = 16) {
  std::string out;
  for (int n = 1; n <= count; ++n) out += encode(numbered(n));
  return out;
}

// n counts from 1. The table must reach at least to the start of entry n, because substr throws
// std::out_of_range beyond the end.
protocol_rec entry(const std::string& table, int n) {
  return decode_protocol_rec(
      std::string_view(table).substr((n - 1) * protocol_rec_size, protocol_rec_size));
}

const std::string to_download = "\r\r\r\r";  // from Enable Key to the download command
// One Enter more than to_download, which passes the download command and lands on Batch Total,
// field 6.
const std::string to_batch = "\r\r\r\r\r";

// VESKFIG on this protocol table from the Basic Setup screen: F2, then
// `keys`, then Esc (abandoning the configuration).
struct ProtocolRun : VeskfigRun {
  // The closing Esc is meant for the Basic Setup screen. If `keys` stopped inside Protocol Setup,
  // that Esc would be used up there and the program would still be waiting to be ended. Returns
  // the program's exit status.
  int edit(const std::string& table, const std::string& keys) {
    door_directory(new_config_file(), table);
    return run(F2 + keys + Esc);
  }
  // For use after edit, which puts the file there: the result of get is dereferenced without a
  // check.
  std::string table() const { return *fs.get("VESKALIN.PRO"); }

  // Pictures of the screen at the key reads made on the Protocol Setup screen.
  std::vector<Screen> protocol_screens() const {
    // Keeps one picture per byte read, taken before the key acts. The first is therefore the list
    // at its selection prompt and the last is the screen as it stood when its final key was read.
    // A function key is two bytes and gives two pictures.
    std::vector<Screen> out;
    for (const WatchedConsole::Read& r : con.reads)
      if (WatchedConsole::text(r.screen, 26, 1, 23) == "VESKALIN Protocol Setup")
        out.push_back(r.screen);
    return out;
  }
  // Text at (x, y) of the inner window of a picture.
  static std::string at(const Screen& s, int x, int y, int n) {
    // The inner window starts at column 2, row 2 of the screen, hence the + 1 on both. For
    // example, inner (2, 10) is screen (3, 11).
    return WatchedConsole::text(s, x + 1, y + 1, n);
  }
};

// Joins the plain runner to a gtest fixture for tests that need a single run. ProtocolRun is kept
// apart so that loops can create it directly, which a class derived from testing::Test without a
// test body does not allow.
struct VeskfigProtocolSetup : testing::Test, ProtocolRun {
  // The edit, which ends normally with every key read; the protocol file
  // afterwards.
  std::string run(const std::string& table, const std::string& keys) {
    // Hides the inherited run, which ProtocolRun::edit still calls. Checking that no key is left
    // proves that the program didn't end before the closing Esc. The checks don't stop the test,
    // so the table is returned even after a failure.
    EXPECT_EQ(edit(table, keys), 0);
    EXPECT_FALSE(con.key_waiting());
    return ProtocolRun::table();
  }
};

// An answer outside 1 to 16, or a key that leaves the prompt, must return to Basic Setup without
// opening an entry. "17" has no Enter because its second digit fills the field and ends it.
TEST_F(VeskfigProtocolSetup, AnswersThatLeaveTheEntriesAlone) {
  struct Case {
    const char* what;
    std::string answer;
    int prompts;  // times the selection was asked for
  };
  const std::vector<Case> cases = {
      {"0", "0\r", 1},
      {"17", "17", 1},
      {"a letter", "A\r", 1},
      {"Esc", Esc, 1},
      {"F1", F1, 1},
      {"F2", F2, 1},
      {"a lone Enter asks again", "\r\r0\r", 3},
  };
  for (const Case& c : cases) {
    ProtocolRun r;
    EXPECT_EQ(r.edit(numbered_table(), c.answer), 0) << c.what;
    EXPECT_TRUE(r.table() == numbered_table()) << c.what;
    // The last key (Esc) was read on the Basic Setup screen again.
    const std::vector<WatchedConsole::Read>& reads = r.con.reads;
    // Each read holds the screen as it was before the key acted, so the last one tells which
    // screen received the closing Esc.
    EXPECT_EQ(WatchedConsole::text(reads.back().screen, 30, 1, 20), "VESKALIN Basic Setup")
        << c.what;
    int prompts = 0, fields = 0;
    for (std::size_t i = 0; i < reads.size(); ++i) {
      const WatchedConsole::Read& read = reads[i];
      if (WatchedConsole::text(read.screen, 26, 1, 23) != "VESKALIN Protocol Setup") continue;
      // F1 and F2 arrive as a zero byte followed by a code. The cursor has not moved between the
      // two, so without this test one F1 would count as two prompts.
      const bool second_half = i > 0 && reads[i - 1].byte == 0;
      // Column 26 of row 10 is where the answer starts. After a typed digit the cursor is at 27,
      // so the Enter of "0\r" isn't counted. "\r\r0\r" finds the cursor at 26 for both lone Enters
      // and for the 0, which makes 3.
      prompts += !second_half && read.screen.cur_y == 10 && read.screen.cur_x == 26;
      // "Enable Key" appears only once an entry has been opened. Screen position (3, 12) is inner
      // position (2, 11).
      fields += WatchedConsole::text(read.screen, 3, 12, 10) == "Enable Key";
    }
    EXPECT_EQ(prompts, c.prompts) << c.what;
    EXPECT_EQ(fields, 0) << c.what;
  }
}

TEST_F(VeskfigProtocolSetup, ListsTheEntriesAndOpensTheChosenOne) {
  // Three entries are altered to show the listing rules: a name is cut to 20 characters, and a key
  // of zero or a blank hides the name. Each replacement has the size of one record, so the other
  // entries stay at their offsets.
  protocol_rec long_name = numbered(10);
  long_name.pname = "A NAME OF MORE THAN TWENTY CHARACTERS";
  protocol_rec no_key = numbered(3);
  no_key.pro_key = 0;
  protocol_rec blank_key = numbered(4);
  blank_key.pro_key = ' ';
  std::string table = numbered_table();
  table.replace(9 * protocol_rec_size, protocol_rec_size, encode(long_name));
  table.replace(2 * protocol_rec_size, protocol_rec_size, encode(no_key));
  table.replace(3 * protocol_rec_size, protocol_rec_size, encode(blank_key));

  // Esc on the first field leaves entry 5 without saving, so the table must come back byte for
  // byte.
  EXPECT_TRUE(run(table, "5\r" + Esc) == table);
  const std::vector<Screen> screens = protocol_screens();
  // Stops the test here if fewer than two pictures exist, since front and back below need the list
  // and the opened entry.
  ASSERT_GE(screens.size(), 2u);
  const Screen& list = screens.front();
  EXPECT_EQ(at(list, 4, 2, 12), "1. PROTO 1  ");
  EXPECT_EQ(at(list, 4, 4, 12), "3.          ");
  EXPECT_EQ(at(list, 4, 5, 12), "4.          ");
  EXPECT_EQ(at(list, 4, 9, 12), "8. PROTO 8  ");
  // Entries 1 to 8 fill rows 2 to 9 of the left column, and entry 9 starts the right column at row
  // 2 again.
  EXPECT_EQ(at(list, 42, 2, 12), "9. PROTO 9  ");
  // The 20th character of the name is the blank after THAN. The 26 columns read are 4 for the
  // number, 20 for the name and 2 blanks behind it.
  EXPECT_EQ(at(list, 42, 3, 26), "10. A NAME OF MORE THAN   ");
  EXPECT_EQ(at(list, 42, 9, 14), "16. PROTO 16  ");
  EXPECT_EQ(at(list, 2, 10, 20), "Selection to modify?");

  const Screen& fields = screens.back();
  EXPECT_EQ(at(fields, 2, 11, 10), "Enable Key");
  EXPECT_EQ(at(fields, 25, 11, 20), "('-' to clear entry)");
  EXPECT_EQ(at(fields, 15, 11, 1), "E");
  EXPECT_EQ(at(fields, 15, 12, 8), "PROTO 5 ");
  EXPECT_EQ(at(fields, 15, 13, 13), "Description 5");
  EXPECT_EQ(at(fields, 2, 14, 18), "Upload Commandline");
  EXPECT_EQ(at(fields, 2, 15, 8), "DSZ rz  ");
  EXPECT_EQ(at(fields, 2, 17, 8), "DSZ sz 5");
  EXPECT_EQ(at(fields, 15, 18, 2), "5 ");
  EXPECT_EQ(at(fields, 15, 19, 13), "NONE         ");
  EXPECT_EQ(at(fields, 25, 20, 3), "NO ");
  EXPECT_EQ(at(fields, 2, 21, 70),
            "     Baud=%1 // COM=%2 // File Name STRING = %3 // File Name LIST = %4");
  // cells is stored row by row, 80 to a row and counted from 0. This index is screen column 16,
  // row 13, the start of the name field at inner (15, 12); the next is the "Enable Key" label at
  // inner (2, 11).
  EXPECT_EQ(fields.cells[(13 - 1) * 80 + (16 - 1)].bg, colour::brown);
  EXPECT_EQ(fields.cells[(12 - 1) * 80 + (3 - 1)].fg, colour::white);
}

// The field is one character wide, so a typed key fills it and moves on to the name, where F1
// saves. '-' needs no F1: it saves and leaves at once, and the closing Esc already goes to Basic
// Setup.
TEST_F(VeskfigProtocolSetup, EnableKey) {
  struct Case {
    const char* what;
    std::string keys;  // after choosing entry 1
    bool written;
    char key;
  };
  const std::vector<Case> cases = {
      {"a typed key is stored as typed", "z" + F1, true, 'z'},
      {"Q is a key, not PgDn", "Q" + F1, true, 'Q'},
      {"; is a key, not F1", ";" + Esc, false, 'A'},
      {"an extended key gives the character of its code", ext(key::F3) + F1, true, '='},
      {"Enter keeps the key", "\r" + F1, true, 'A'},
      {"PgDn keeps the key", PgDn + F1, true, 'A'},
      {"F1 keeps the key and saves", F1, true, 'A'},
      {"Esc keeps the key and saves nothing", Esc, false, 'A'},
      {"'-' empties the key and saves at once", "-", true, 0},
  };
  for (const Case& c : cases) {
    ProtocolRun r;
    EXPECT_EQ(r.edit(numbered_table(), "1\r" + c.keys), 0) << c.what;
    const std::string table = r.table();
    protocol_rec expected = numbered(1);
    expected.pro_key = c.key;
    // Entry 1 is compared field by field after decoding and the other entries as raw bytes, so a
    // write that strays into the next record is noticed.
    if (c.written) {
      EXPECT_EQ(entry(table, 1), expected) << c.what;
      EXPECT_TRUE(table.substr(protocol_rec_size) == numbered_table().substr(protocol_rec_size))
          << c.what;
    } else {
      EXPECT_TRUE(table == numbered_table()) << c.what;
    }
  }
}

// After '-' the screen is opened again with F2 and left with Esc at the prompt, so the last
// picture is the new list. Only the key became 0: the name is still in the file, but it isn't
// listed.
TEST_F(VeskfigProtocolSetup, ClearedEntryIsListedByNumberOnly) {
  const std::string table = run(numbered_table(), "1\r-" + F2 + Esc);
  protocol_rec cleared = numbered(1);
  cleared.pro_key = 0;
  EXPECT_EQ(entry(table, 1), cleared);
  const std::vector<Screen> screens = protocol_screens();
  ASSERT_FALSE(screens.empty());
  EXPECT_EQ(at(screens.back(), 4, 2, 12), "1.          ");
}

// The two limits work differently. A value below 1 is raised to 1 even when the field is left
// untouched, while the limit of 10 applies to typed values only. "-3" and "25" need no Enter
// because two characters fill the field.
TEST_F(VeskfigProtocolSetup, BatchTotalIsKeptBetweenOneAndTen) {
  struct Case {
    int stored;
    std::string keys;
    int batch;
  };
  const std::vector<Case> cases = {
      {1, "0\r", 1},  {1, "-3", 1}, {1, "25", 10},
      {1, "7\r", 7},  {3, "\r", 3}, {0, "\r", 1},  // untouched and below 1
      {25, "\r", 25},                              // untouched: only a typed value is cut to 10
  };
  for (const Case& c : cases) {
    protocol_rec first = numbered(1);
    first.batch = static_cast<std::int16_t>(c.stored);
    std::string table = numbered_table();
    table.replace(0, protocol_rec_size, encode(first));
    ProtocolRun r;
    r.edit(table, "1\r" + to_batch + c.keys + F1);
    EXPECT_EQ(entry(r.table(), 1).batch, c.batch) << c.keys;
  }
}

// Blanks separate words and a run of them counts once, except that a leading blank yields an empty
// first word. What a long word has beyond 19 characters is dropped, not carried into the next
// word: the 25 letters become A to S, and "x" is still word 2.
TEST_F(VeskfigProtocolSetup, CommandTextIsSplitIntoWords) {
  using Words = std::array<std::string, command_words>;
  struct Case {
    const char* what;
    std::string typed;
    Words words;
  };
  const std::string w25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  const std::vector<Case> cases = {
      {"two blanks make no empty word", "DSZ  port %2", {"DSZ", "port", "%2"}},
      {"more than 12 words keep the first 12",
       "A B C D E F G H I J K L M",
       {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L"}},
      {"a long word keeps 19 characters", w25 + " x", {w25.substr(0, 19), "x"}},
      {"a leading blank gives an empty first word", " LEAD", {"", "LEAD"}},
      {"typed case is kept", "dsz sz -m %3", {"dsz", "sz", "-m", "%3"}},
  };
  for (const Case& c : cases) {
    ProtocolRun r;
    r.edit(new_protocol_file(), "1\r" + to_download + c.typed + F1);
    const protocol_rec saved = entry(r.table(), 1);
    EXPECT_EQ(saved.p[0], c.words) << c.what;
    EXPECT_EQ(saved.p[1], Words{}) << c.what;
  }
}

TEST_F(VeskfigProtocolSetup, LongCommandsOutlastAnUntouchedField) {
  protocol_rec first = numbered(1);
  // "WORD" and two digits make 6 characters, and 13 more make 19, the longest word a 20-byte slot
  // holds with its terminator.
  for (std::size_t i = 0; i < command_words; ++i)
    first.p[1][i] = "WORD" + std::to_string(10 + i) + std::string(13, 'x');  // 19 characters
  std::string table = numbered_table();
  table.replace(0, protocol_rec_size, encode(first));

  // Left with Enter: all 12 words stay, though only 60 characters are shown.
  std::string after = run(table, "1\r" + to_batch + F1);
  EXPECT_EQ(entry(after, 1), first);

  // Typed over: what the 60-character field holds.
  ProtocolRun typed;
  // Three Enters lead from Enable Key to the upload command, where X replaces the first character.
  // Each word takes 19 characters and a blank, so the 60 columns hold exactly three words. Once
  // the field has changed, it is split again and words 4 to 12 are lost.
  typed.edit(table, "1\r\r\r\rX" + F1);
  const protocol_rec saved = entry(typed.table(), 1);
  EXPECT_EQ(saved.p[1][0], "XORD10" + std::string(13, 'x'));
  EXPECT_EQ(saved.p[1][2], first.p[1][2]);
  EXPECT_EQ(saved.p[1][3], "");
}

TEST_F(VeskfigProtocolSetup, SavingAnEntryOfANewFile) {
  const std::string table = run(new_protocol_file(), "1\r\rzmodem\r" + F1);
  const protocol_rec saved = entry(table, 1);
  EXPECT_EQ(saved.pname, "zmodem" + std::string(32, ' '));  // as typed, over the blanks
  // The two commands of 12 words at 20 bytes each make the 480 bytes checked below, which start at
  // byte 81 of the record.
  EXPECT_EQ(saved.desc, std::string(38, ' '));
  // Every command word is now an empty string: 20 zero bytes each.
  EXPECT_EQ(table.substr(81, 480), std::string(480, '\0'));
  EXPECT_EQ(saved.batch, 1);
  // The other entries are as created.
  EXPECT_TRUE(table.substr(protocol_rec_size) == new_protocol_file().substr(protocol_rec_size));
}

// The field takes 40 characters but the record keeps 39 and a terminator. The 40th N ends the
// field, so F1 is read on the description, which must not have been overwritten.
TEST_F(VeskfigProtocolSetup, FullWidthNameStaysInsideItsField) {
  const std::string name(40, 'N');
  const std::string table = run(numbered_table(), "1\r\r" + name + F1);
  EXPECT_EQ(entry(table, 1).pname, name.substr(0, 39));
  EXPECT_EQ(entry(table, 1).desc, "Description 1");
}

// The 40th character ends the field by itself, so it is the last key the editor saw. If its code
// were taken for a function key, ';' would save and leave before "d" was read.
// SetupFields::edit_value prevents this by reporting Enter. The "d" then replaces the first letter
// of the description.
TEST_F(VeskfigProtocolSetup, FullFieldMovesOnWhateverItsLastCharacter) {
  // ';', '<' and 'I' have the codes of F1, F2 and PgUp.
  for (char last : {'N', ';', '<', 'I'}) {
    ProtocolRun r;
    EXPECT_EQ(r.edit(numbered_table(), "1\r\r" + std::string(39, 'N') + last + "d\r" + F1), 0)
        << last;
    protocol_rec expected = numbered(1);
    expected.pname = std::string(39, 'N');
    expected.desc = "description 1";
    EXPECT_EQ(entry(r.table(), 1), expected) << last;
  }
}

// Enter leaves Batch Total for the log type, and each blank moves a toggle one step, from 0 to 1,
// before Enter goes on.
TEST_F(VeskfigProtocolSetup, TogglesAndPgUpFromTheFirstField) {
  // PgUp on Enable Key goes to Batch Total (field 6).
  const std::string table = run(numbered_table(), "1\r" + PgUp + "\r" + " \r" + " \r" + F1);
  protocol_rec expected = numbered(1);
  expected.log_type = 1;
  expected.blind = 1;
  EXPECT_EQ(entry(table, 1), expected);
}

// "z" fills the key field and "new name" goes into the name, so two fields have been edited when
// Esc or F2 drops them.
TEST_F(VeskfigProtocolSetup, EditsAreDiscardedByEscAndF2) {
  for (const std::string& leave : {Esc, F2}) {
    ProtocolRun r;
    r.edit(numbered_table(), "1\rznew name" + leave);
    EXPECT_TRUE(r.table() == numbered_table());
  }
}

TEST_F(VeskfigProtocolSetup, ShortAndLongTables) {
  // Three records: the missing entries are listed by number and can be set.
  std::string table = run(numbered_table(3), "5\rK" + F1);
  // The file grows only as far as the chosen entry: 3 records become 5, with entry 4 filled with
  // zeros, rather than the full 16.
  ASSERT_EQ(table.size(), 5 * protocol_rec_size);
  EXPECT_TRUE(table.substr(0, 3 * protocol_rec_size) == numbered_table(3));
  EXPECT_TRUE(table.substr(3 * protocol_rec_size, protocol_rec_size) ==
              std::string(protocol_rec_size, '\0'));
  EXPECT_EQ(entry(table, 5).pro_key, 'K');
  EXPECT_EQ(at(protocol_screens().front(), 4, 5, 12), "4.          ");

  // Bytes past the sixteenth record are no part of the table and stay.
  const std::string longer = numbered_table() + encode(numbered(17)) + "tail";
  table = run(longer, "16\rP" + F1);
  EXPECT_TRUE(table.substr(16 * protocol_rec_size) == longer.substr(16 * protocol_rec_size));
  EXPECT_EQ(entry(table, 16).pro_key, 'P');
}

// The file can still be opened, so the program gets as far as saving. run also expects exit status
// 0 here: a failed protocol write is shown on the screen and doesn't end the program with an
// error.
TEST_F(VeskfigProtocolSetup, FailedWriteIsReported) {
  fs.open_read_only("VESKALIN.PRO");
  const std::string table = run(numbered_table(), "1\rz" + F1);
  EXPECT_TRUE(table == numbered_table());
  EXPECT_NE(con.transcript().find("PROTOCOL FILE NOT WRITTEN"), std::string::npos);
}

// join_command puts a blank after each of the 12 words, empty ones included: two after DSZ, one
// after sz and nine for the remaining words. Splitting drops the empty word in the middle, so "sz"
// moves from third to second place.
TEST(VeskfigCommandWords, JoinAndSplit) {
  std::array<std::string, command_words> words{"DSZ", "", "sz"};
  EXPECT_EQ(join_command(words), "DSZ  sz " + std::string(9, ' '));
  EXPECT_EQ(split_command(join_command(words)),
            (std::array<std::string, command_words>{"DSZ", "sz"}));
  EXPECT_EQ(split_command(""), (std::array<std::string, command_words>{}));
}

}  // namespace
}  // namespace vk
