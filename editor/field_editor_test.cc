#include "editor/field_editor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/mem_console.h"
#include "testing/keys.h"

namespace vk {
namespace {

struct Edited {
  int changed;
  std::string text;  // the buffer's text after the edit
  int key_type;
  int keyed_in;
  std::string typed;
};

// One field as the screens run it: load, draw, edit.
Edited run_field(MemConsole& con, ToolScreen& screen, FieldEditor& ed, std::string_view old,
                 int line, int entry, std::string_view keys) {
  con.push_keys(keys);
  ed.load_field(entry, old);
  ed.set_field(5, 3, line, entry);
  screen.use_colours(colour::yellow, colour::brown);
  ed.recall_entry();
  const FieldExit left = ed.edit_entry();
  EXPECT_EQ(left.key, ed.last_key());
  return {left.changed ? 1 : 0, ed.buffer().text(), code_of(left.key), left.keys_counted,
          left.typed};
}

// The width serves as both line and entry length, so these fields have one line and Enter ends
// them.
struct FieldCase {
  const char* what;
  std::string old;
  int width;
  std::string keys;
  int changed;
  std::string text;
  int key_type;
};

TEST(FieldEditor, EditsOneLineFieldsAsTheOperatorExpects) {
  const std::vector<FieldCase> cases = {
      {"Enter at once keeps the old value", "25", 3, "\r", 0, "25", key::Enter},
      {"PgDn at once takes the unchanged buffer", "25", 3, PgDn, 1, "25", key::PgDn},
      {"a digit over 25 keeps the second digit", "25", 3, "7\r", 1, "75", key::Enter},
      {"a digit and a blank end the number", "25", 3, "7 \r", 1, "7 ", key::Enter},
      {"Backspace at the first position does nothing", "ABC", 5, "\b\r", 1, "ABC", key::Enter},
      {"Backspace blanks the character before the cursor", "ABC", 5, Right + Right + "\b\r", 1,
       "A C", key::Enter},
      {"Left arrow moves back without changing", "ABC", 5, "XY" + Left + "Z\r", 1, "XZC",
       key::Enter},
      {"Right arrow over the last character moves on", "AB", 5, Right + Right + "X\r", 1, "ABX  ",
       key::Enter},
      {"Right arrow on the terminator does nothing", "AB", 5, Right + Right + Right + "X\r", 1,
       "ABX  ", key::Enter},
      {"typing the last position ends the field", "", 3, "ABCZ", 1, "ABC", 'C'},
      {"Esc ends the field", "OLD", 5, "N\x1b", 1, "NLD", key::Esc},
      {"F1 ends the field", "OLD", 5, "N" + F1, 1, "NLD", key::F1},
      {"PgUp ends the field", "OLD", 5, PgUp, 1, "OLD", key::PgUp},
      {"Down arrow on a one-line field ends it", "OLD", 5, Down, 1, "OLD", key::Down},
      {"Up arrow on the first line does nothing", "OLD", 5, Up + "N\r", 1, "NLD", key::Enter},
      {"an unknown extended code does nothing", "OLD", 5, ext(200) + "N\r", 1, "NLD", key::Enter},
      {"bytes above 127 are ordinary characters", "", 4, "\xff\x80\r", 1, "\xff\x80  ", key::Enter},
      {"the end of the keyboard reads as Esc", "OLD", 5, "N", 1, "NLD", key::Esc},
  };
  for (const FieldCase& c : cases) {
    MemConsole con;
    ToolScreen screen(con);
    FieldEditor ed(screen);
    Edited got = run_field(con, screen, ed, c.old, c.width, c.width, c.keys);
    EXPECT_EQ(got.changed, c.changed) << c.what;
    EXPECT_EQ(got.text, c.text) << c.what;
    EXPECT_EQ(got.key_type, c.key_type) << c.what;
  }
}

// How a field was left, as the screens tell a field typed full (its last
// character is text) from one left with a command key of the same code.
TEST(FieldEditor, TellsHowTheFieldWasLeft) {
  struct Case {
    const char* what;
    std::string keys;
    int key;
    bool ended_full, by_command;
  };
  const std::vector<Case> cases = {
      {"Enter", "\r", key::Enter, false, false},
      {"typed full", "ABC", 'C', true, false},
      {"typed full with ';', F1's code", "AB;", ';', true, false},
      {"F1", "A" + F1, key::F1, false, true},
      {"PgUp", PgUp, key::PgUp, false, true},
      {"Esc", "\x1b", key::Esc, false, true},
      {"the end of the keyboard", "A", key::Esc, false, true},
      {"Down arrow from the last line", Down, key::Down, false, false},
      {"filled by Right arrows over the old text", Right + Right + Right, 'D', true, false},
  };
  for (const Case& c : cases) {
    MemConsole con;
    ToolScreen screen(con);
    FieldEditor ed(screen);
    con.push_keys(c.keys);
    ed.load_field(3, "OLD");
    ed.set_field(5, 3, 3, 3);
    ed.recall_entry();
    const FieldExit left = ed.edit_entry();
    EXPECT_EQ(code_of(left.key), c.key) << c.what;
    EXPECT_EQ(left.key, ed.last_key()) << c.what;
    EXPECT_EQ(left.ended_full, c.ended_full) << c.what;
    EXPECT_EQ(left.by_command, c.by_command) << c.what;
  }
}

TEST(FieldEditor, FullFieldLeavesTheNextKeyUnread) {
  MemConsole con;
  ToolScreen screen(con);
  FieldEditor ed(screen);
  run_field(con, screen, ed, "", 3, 3, "ABCZ");
  EXPECT_EQ(screen.read_key(), 'Z');
}

TEST(FieldEditor, DrawsTheValueInTheFieldColoursOnly) {
  MemConsole con;
  ToolScreen screen(con);
  FieldEditor ed(screen);
  con.textbackground(colour::black);
  con.clrscr();
  ed.load_field(10, "ABCDEFGHIJKLMN");  // longer than the field
  ed.set_field(5, 3, 10, 10);
  screen.use_colours(colour::yellow, colour::brown);
  ed.recall_entry();
  EXPECT_EQ(con.text_at(5, 3, 12), "ABCDEFGHIJ  ");
  EXPECT_EQ(con.cell(5, 3).fg, colour::yellow);
  EXPECT_EQ(con.cell(5, 3).bg, colour::brown);
  EXPECT_EQ(con.cell(15, 3).bg, colour::black);  // past the field: untouched
  EXPECT_EQ(ed.buffer().text(), "ABCDEFGHIJ");   // cut at the field's end
  // Drawn as if typed: the last key is the last character drawn, which is
  // why a screen keeps the key it was entered with across a redraw.
  EXPECT_EQ(ed.last_key(), key_code('J'));

  // A short text leaves the rest of the field's area as it was on screen.
  ed.load_field(10, "XY");
  ed.recall_entry();
  EXPECT_EQ(con.text_at(5, 3, 10), "XYCDEFGHIJ");
  ed.load_field(10, "");
  ed.recall_entry();
  EXPECT_EQ(ed.last_key(), KeyCode::none);
}

TEST(FieldEditor, WordWrapMovesTheWordDown) {
  MemConsole con;
  ToolScreen screen(con);
  FieldEditor ed(screen);
  Edited got = run_field(con, screen, ed, "", 10, 20, "HELLO WORLD\r\r");
  EXPECT_EQ(got.text, "HELLO     WORLD     ");
  EXPECT_EQ(con.text_at(5, 3, 10), "HELLO     ");
  EXPECT_EQ(con.text_at(5, 4, 10), "WORLD     ");

  // A blank at the end of a line goes on at the next line's start.
  MemConsole con2;
  ToolScreen screen2(con2);
  FieldEditor ed2(screen2);
  got = run_field(con2, screen2, ed2, "", 5, 10, "ABCD EFG\r");
  EXPECT_EQ(got.text, "ABCD EFG  ");

  // A line without a blank continues on the next line as it is.
  MemConsole con3;
  ToolScreen screen3(con3);
  FieldEditor ed3(screen3);
  got = run_field(con3, screen3, ed3, "", 5, 10, "ABCDEFG\r");
  EXPECT_EQ(got.text, "ABCDEFG   ");

  // A word the short last line cannot hold stays, and typing goes on there.
  MemConsole con4;
  ToolScreen screen4(con4);
  FieldEditor ed4(screen4);
  got = run_field(con4, screen4, ed4, "", 5, 7, "A BCDEF");
  EXPECT_EQ(got.text, "A BCDEF");
  EXPECT_EQ(got.key_type, 'F');
}

TEST(FieldEditor, DrawingAStoredTextWrapsLikeTyping) {
  MemConsole con;
  ToolScreen screen(con);
  FieldEditor ed(screen);
  ed.load_field(20, "HELLO WORLD");
  ed.set_field(5, 3, 10, 20);
  ed.recall_entry();
  EXPECT_EQ(con.text_at(5, 3, 10), "HELLO     ");
  EXPECT_EQ(con.text_at(5, 4, 5), "WORLD");
}

TEST(FieldEditor, MovesBetweenTheLinesOfAField) {
  struct Case {
    const char* what;
    std::string keys;
    std::string text;
    int key_type;
  };
  const std::vector<Case> cases = {
      {"Enter goes to the next line, then ends on the last", "A\rB\r", "AbcdeBghij", key::Enter},
      {"Down arrow keeps the column", "A" + Down + "B\r", "AbcdefBhij", key::Enter},
      {"Up arrow goes back a line", Down + "X" + Up + "Y\r\r", "aYcdeXghij", key::Enter},
      {"Down arrow from the last line ends the field", Down + Down, "abcdefghij", key::Down},
      {"Left arrow at a line start goes to the line above", Down + Left + "Z\r", "abcdZfghij",
       key::Enter},
      {"Backspace at a line start blanks the line above", "ABCDE\b\r\r", "ABCD fghij", key::Enter},
  };
  for (const Case& c : cases) {
    MemConsole con;
    ToolScreen screen(con);
    FieldEditor ed(screen);
    Edited got = run_field(con, screen, ed, "abcdefghij", 5, 10, c.keys);
    EXPECT_EQ(got.text, c.text) << c.what;
    EXPECT_EQ(got.key_type, c.key_type) << c.what;
  }
}

TEST(FieldEditor, CountsKeysByEachProgramsRule) {
  struct Case {
    std::string keys;
    int config, record, move;
  };
  const std::string old = "XYZ";
  const std::vector<Case> cases = {
      {"\r", 1, 1, 1},
      {"AB\r", 3, 3, 3},
      {"AB\x1b", 3, 3, 3},
      {PgDn, 0, 0, 0},
      {"AB\b\r", 2, 2, 5},     // Backspace takes back itself and one key (move: counts two)
      {"\b" + F1, -1, -1, 2},  // the count may go below 0
      {"AB" + Left + "\r", 2, 2, 3},
      {Left + "\r", 1, 1, 1},  // Left arrow takes nothing back from 0
      {"A" + Right + "\r", 2, 3, 2},
      {Right + Right + Right + Right + "\r", 1, 4, 1},  // no count on the terminator
  };
  for (const Case& c : cases) {
    const std::pair<EditorRules, int> rules[] = {{EditorRules::config, c.config},
                                                 {EditorRules::record, c.record},
                                                 {EditorRules::move, c.move}};
    for (auto [r, expected] : rules) {
      MemConsole con;
      ToolScreen screen(con);
      FieldEditor ed(screen, r);
      Edited got = run_field(con, screen, ed, old, 6, 6, c.keys);
      EXPECT_EQ(got.keyed_in, expected)
          << "keys " << testing::PrintToString(c.keys) << " rules " << static_cast<int>(r);
    }
  }
}

// The record rules' new text of a field: what was typed, Right-arrow steps
// included, without the Enter that ended it; nothing for a field left at once.
TEST(FieldEditor, RecordRulesTakeTheTypedText) {
  struct Case {
    std::string keys, typed;
  };
  const std::vector<Case> cases = {
      {"\r", ""},
      {PgDn, ""},
      {"7\r", "7"},       // the old second digit is not kept
      {"AB" + F1, "AB"},  // an uncounted key keeps every typed character
      {"AB" + Down, "AB"},
      {Right + Right + "Z\r", "OLZ"},  // passed over with the Right arrow, then typed
      {"AB\bC\r", "AC"},
      {"ABCDEF", "ABCDEF"},  // typed full: the field ends by itself
      {"\b\b\r", ""},        // a count below 0 takes nothing
  };
  for (const Case& c : cases) {
    MemConsole con;
    ToolScreen screen(con);
    FieldEditor ed(screen, EditorRules::record);
    EXPECT_EQ(run_field(con, screen, ed, "OLD", 6, 6, c.keys).typed, c.typed)
        << testing::PrintToString(c.keys);
  }
}

TEST(FieldEditor, OnlyTheConfigRulesNoteChanges) {
  for (EditorRules r : {EditorRules::record, EditorRules::move}) {
    MemConsole con;
    ToolScreen screen(con);
    FieldEditor ed(screen, r);
    EXPECT_EQ(run_field(con, screen, ed, "25", 3, 3, "7\r").changed, 0);
    EXPECT_EQ(ed.buffer().text(), "75");
  }
}

TEST(FieldEditor, ClearAndStripTheBuffer) {
  MemConsole con;
  ToolScreen screen(con);
  FieldEditor ed(screen);
  ed.buffer().clear(5);
  EXPECT_EQ(ed.buffer().text(), "    ");
  ed.buffer().clear(100000);  // kept within the buffer
  EXPECT_EQ(ed.buffer().text().size(), EditBuffer::size - 1u);
  for (std::string text : {"MY LIST.DIL", "MY\nLIST", "MY"}) {
    ed.load_field(30, text);
    ed.buffer().strip();
    EXPECT_EQ(ed.buffer().text(), "MY") << text;
  }
  ed.load_field(10, "c:\\bbs\\ab");
  ed.buffer().upcase();
  EXPECT_EQ(ed.buffer().text(), "C:\\BBS\\AB");
}

TEST(FieldEditor, ToggleFieldSteps) {
  const std::string_view yes_no[] = {"NO ", "YES"};
  struct Case {
    const char* what;
    int current;
    bool leave_on_f2;
    std::string keys;
    int value;
    int key_type;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"Enter keeps the value", 1, false, "\r", 1, key::Enter, "YES"},
      {"any key steps", 0, false, "x\r", 1, key::Enter, "YES"},
      {"stepping wraps to the first", 0, false, "xx\r", 0, key::Enter, "NO "},
      {"an arrow key steps", 0, false, Right + "\r", 1, key::Enter, "YES"},
      {"F2 steps unless the field leaves on it", 0, false, F2 + "\r", 1, key::Enter, "YES"},
      {"F2 leaves where allowed", 0, true, F2, 0, key::F2, "NO "},
      {"PgUp leaves", 1, false, "x" + PgUp, 0, key::PgUp, "NO "},
      {"PgDn leaves", 1, false, PgDn, 1, key::PgDn, "YES"},
      {"Esc leaves", 0, false, "x\x1b", 1, key::Esc, "YES"},
      {"F1 leaves", 0, false, F1, 0, key::F1, "NO "},
      {"a zero code leaves", 0, false, ext(0), 0, 0, "NO "},
      {"a value outside the table is kept", 7, false, "\r", 7, key::Enter, "   "},
      {"and steps to the first", 7, false, "x\r", 0, key::Enter, "NO "},
      // Typed characters whose codes are those of the paging and function
      // keys step the value like any other key.
      {"a typed ';' is not F1", 0, false, ";\r", 1, key::Enter, "YES"},
      {"a typed 'Q' is not PgDn", 0, false, "Q\r", 1, key::Enter, "YES"},
      {"a typed 'I' is not PgUp", 0, false, "I\r", 1, key::Enter, "YES"},
      {"a typed '<' is not F2", 0, true, "<\r", 1, key::Enter, "YES"},
  };
  for (const Case& c : cases) {
    MemConsole con;
    ToolScreen screen(con);
    FieldEditor ed(screen);
    screen.put_at(45, 16, "####");
    con.push_keys(c.keys);
    EXPECT_EQ(ed.toggle_field(45, 16, 4, yes_no, c.current, c.leave_on_f2), c.value) << c.what;
    EXPECT_EQ(code_of(ed.last_key()), c.key_type) << c.what;
    EXPECT_EQ(con.text_at(45, 16, 3), c.shown) << c.what;
  }
}

// Any stored text and any keys, on any geometry: the edit stays inside its
// field and the buffer keeps its size.
TEST(FieldEditor, AnyTextAndKeysStayInsideTheField) {
  std::mt19937 rng(20260101);
  auto byte = [&] { return static_cast<char>(rng() % 256); };
  for (int trial = 0; trial < 2000; ++trial) {
    MemConsole con;
    const EditorRules rules[] = {EditorRules::config, EditorRules::record, EditorRules::move};
    ToolScreen screen(con);
    FieldEditor ed(screen, rules[trial % 3]);
    const int entry = 1 + static_cast<int>(rng() % (EditBuffer::size - 1));
    const int line = 1 + static_cast<int>(rng() % 80);
    for (int i = 0; i < EditBuffer::size; ++i) ed.buffer().put(i, byte());
    ed.set_field(1 + static_cast<int>(rng() % 78), 1 + static_cast<int>(rng() % 24), line, entry);
    const std::string before = ed.buffer().bytes();
    std::string keys;
    for (int k = static_cast<int>(rng() % 40); k > 0; --k) {
      if (rng() % 4 == 0) keys += ext(static_cast<int>(rng() % 90));
      keys += byte();
    }
    con.push_keys(keys);
    ed.recall_entry();
    ed.edit_entry();
    const std::string& after = ed.buffer().bytes();
    ASSERT_EQ(after.size(), static_cast<std::size_t>(EditBuffer::size));
    const int e = entry;  // within the buffer already: set_field keeps it
    ASSERT_EQ(after[e], '\0') << "trial " << trial;
    ASSERT_EQ(after.substr(e + 1), before.substr(e + 1)) << "trial " << trial;
    ASSERT_LE(ed.buffer().text().size(), static_cast<std::size_t>(e));
  }
}

}  // namespace
}  // namespace vk
