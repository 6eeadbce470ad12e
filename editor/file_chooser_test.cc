/*
 * Runs FileChooser against an in-memory console and file system and a fake clock. Keys are queued
 * before the choice starts, since the chooser reads them until one ends it; the tests then compare
 * the returned name, the key left in the editor and the cells drawn. Several tests queue one key
 * too many and check that it is still waiting, which shows where reading stopped.
 */
#include "editor/file_chooser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/mem_console.h"
#include "platform/mem_files.h"
#include "testing/keys.h"

namespace vk {
namespace {

struct Chooser : testing::Test {
  MemConsole con;
  MemFileSystem fs;
  FakeClock clock;
  ToolScreen screen{con};
  FieldEditor ed{screen};

  // Each call makes a new chooser, while screen, editor, files and clock carry over within the
  // test.
  std::string choose(int max_names = 20) {
    FileChooser chooser(screen, ed, fs, clock, max_names);
    return chooser.choose(".CFG", "Selected Config   File ->", "VESKALIN.CFG");
  }
  void put_numbered(int n) {
    for (int i = 1; i <= n; ++i) {
      char name[16];
      // Two digits keep name order and number order the same: N02 comes before N10.
      std::snprintf(name, sizeof name, "N%02d.CFG", i);
      fs.put(name, "");
    }
  }
};

TEST_F(Chooser, NoFileShowsTheMessageAndGivesTheDefault) {
  fs.put("VESKALIN.PRO", "");
  // Set to something other than none, so that the reset by the chooser can be seen.
  ed.set_last_key(KeyCode::f1);
  con.push_keys("\r");
  EXPECT_EQ(choose(), "VESKALIN.CFG");
  EXPECT_EQ(ed.last_key(), KeyCode::none);
  EXPECT_EQ(clock.now().second, 2);
  EXPECT_TRUE(con.key_waiting());  // no key was read
}

TEST_F(Chooser, OneFileIsUsedWithoutAsking) {
  fs.put("NODE1.CFG", "");
  fs.put("NODE1.PRO", "");
  ed.set_last_key(KeyCode::none);
  con.push_keys("x");
  EXPECT_EQ(choose(), "NODE1.CFG");
  // Neither label nor name is drawn for a single match; the .PRO file does not count.
  EXPECT_EQ(con.text_at(5, 2, 20), std::string(20, ' '));
  EXPECT_TRUE(con.key_waiting());
  EXPECT_EQ(ed.last_key(), KeyCode::none);
}

TEST_F(Chooser, StepsThroughTheNames) {
  fs.put("A.CFG", "");
  fs.put("B.CFG", "");
  fs.put("C.CFG", "");
  con.push_keys("x");
  // The x steps from A to B, and F2 ends the choice there without a further step.
  con.push_keys(ext(key::F2));
  EXPECT_EQ(choose(), "B.CFG");
  EXPECT_EQ(ed.last_key(), KeyCode::f2);
  EXPECT_EQ(con.text_at(5, 2, 25), "Selected Config   File ->");
  EXPECT_EQ(con.text_at(30, 2, 12), "B.CFG       ");
  EXPECT_EQ(con.cell(30, 2).fg, colour::yellow);
  EXPECT_EQ(con.cell(30, 2).bg, colour::blue);
  EXPECT_EQ(con.text_at(44, 2, 11), "(2 of 3)   ");
  EXPECT_EQ(con.cell(44, 2).bg, colour::black);
}

TEST_F(Chooser, EndingKeys) {
  for (std::string keys : {std::string("\r"), std::string("\x1b"), ext(key::F1), ext(key::F3),
                           ext(key::PgUp), ext(key::PgDn), ext(0)}) {
    // A fresh console for each key, as the Enter left unread by one round would otherwise be the
    // first key of the next.
    MemConsole c;
    ToolScreen s(c);
    FieldEditor e(s);
    fs.put("A.CFG", "");
    fs.put("B.CFG", "");
    c.push_keys(keys);
    c.push_keys("\r");
    FileChooser chooser(s, e, fs, clock, 20);
    EXPECT_EQ(chooser.choose(".CFG", "L", "D"), "A.CFG") << testing::PrintToString(keys);
    // An extended key is a zero and then its code, so the last byte is the code for either kind.
    EXPECT_EQ(e.last_key(), key_code(static_cast<unsigned char>(keys.back())));
    EXPECT_TRUE(c.key_waiting());
  }
}

TEST_F(Chooser, TypedCharactersStepLikeAnyKey) {
  // ';', '<', '=', 'I' and 'Q' have the codes of F1, F2, F3, PgUp and PgDn.
  for (char typed : {';', '<', '=', 'I', 'Q'}) {
    MemConsole c;
    ToolScreen s(c);
    FieldEditor e(s);
    fs.put("A.CFG", "");
    fs.put("B.CFG", "");
    c.push_keys(std::string(1, typed) + "\r");
    FileChooser chooser(s, e, fs, clock, 20);
    EXPECT_EQ(chooser.choose(".CFG", "L", "D"), "B.CFG") << typed;
    EXPECT_EQ(e.last_key(), KeyCode::enter) << typed;
  }
}

TEST_F(Chooser, OffersAtMostTheFirstTwentyAndWraps) {
  put_numbered(25);
  // 19 steps from index 0 reach index 19, the twentieth name; a 20th step wraps to the first.
  con.push_keys(std::string(19, ' ') + "\r");  // to the last offered
  EXPECT_EQ(choose(), "N20.CFG");
  EXPECT_EQ(con.text_at(44, 2, 11), "(20 of 20) ");
  con.push_keys(std::string(20, ' ') + "\r");  // once round
  EXPECT_EQ(choose(), "N01.CFG");
  EXPECT_EQ(con.text_at(44, 2, 11), "(1 of 20)  ");
}

// Each choice starts at its own first name, whatever was chosen in the
// choice before it from a longer list.
TEST_F(Chooser, TheNextChoiceStartsAtItsFirstName) {
  fs.put("A.CFG", "");
  fs.put("B.CFG", "");
  fs.put("C.CFG", "");
  fs.put("A.PRO", "");
  fs.put("B.PRO", "");
  FileChooser chooser(screen, ed, fs, clock, 20);
  // This leaves index 2 selected, which the two-name .PRO list does not have.
  con.push_keys("xx\r");
  EXPECT_EQ(chooser.choose(".CFG", "Selected Config   File ->", "D"), "C.CFG");
  con.push_keys("\r");
  EXPECT_EQ(chooser.choose(".PRO", "Selected Protocol File ->", "D"), "A.PRO");
  EXPECT_EQ(con.text_at(30, 2, 12), "A.PRO       ");
  EXPECT_EQ(con.text_at(44, 2, 11), "(1 of 2)   ");
}

TEST_F(Chooser, RecordEditorKeepsTen) {
  put_numbered(11);
  // Ten steps through ten names come back to the first; had the eleventh been kept, they would end
  // on N11.
  con.push_keys(std::string(10, ' ') + "\r");
  EXPECT_EQ(choose(10), "N01.CFG");
}

TEST_F(Chooser, LongNamesPushTheCountRight) {
  fs.put("A-VERY-LONG-NAME.CFG", "");
  fs.put("B.CFG", "");
  con.push_keys("\r");
  EXPECT_EQ(choose(), "A-VERY-LONG-NAME.CFG");
  EXPECT_EQ(con.text_at(30, 2, 20), "A-VERY-LONG-NAME.CFG");
  // The name fills columns 30 to 49, and two blank columns put the count at 52.
  EXPECT_EQ(con.text_at(52, 2, 8), "(1 of 2)");
  // Stepping to a short name leaves nothing of the long one or its count.
  MemConsole c;
  ToolScreen s(c);
  FieldEditor e(s);
  c.push_keys("x\r");
  FileChooser chooser(s, e, fs, clock, 20);
  EXPECT_EQ(chooser.choose(".CFG", "L", "D"), "B.CFG");
  EXPECT_EQ(c.text_at(30, 2, 34), "B.CFG                 (2 of 2)    ");
}

}  // namespace
}  // namespace vk
