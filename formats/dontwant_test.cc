/*
 * Checks the two halves of the unwanted list apart: the reader against a table of small texts and
 * the entries they give, and the name test against a list written by hand, so a fault in one does
 * not show up in the other.
 */
#include "formats/dontwant.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vk {
namespace {

using Entries = std::vector<std::string>;

TEST(Dontwant, ReadsEntriesByTheLineRules) {
  struct Case {
    const char* name;
    // Texts with a NUL give their length, or they would end at it: 1 + 3 + 2 + 3 + 2 = 11 for the
    // NUL-led one.
    std::string text;
    Entries entries;
  } cases[] = {
      {"plain", "EXE\r\nGIF\r\n", {"EXE", "GIF"}},
      {"unix ends", "EXE\nGIF\n", {"EXE", "GIF"}},
      {"skipped lines", "\r\n EXE\r\n\nGIF\r\n", {"GIF"}},
      {"last line without end", "EXE\r\nGIF", {"EXE"}},
      {"25 characters make two entries",
       "ABCDEFGHIJKLMNOPQRSTUVWXY\r\n",
       {"ABCDEFGHIJKLMNOPQRS", "TUVWXY"}},
      {"19 characters and the line end",
       "ABCDEFGHIJKLMNOPQRS\r\nGIF\r\n",
       {"ABCDEFGHIJKLMNOPQRS", "GIF"}},
      {"inner blank kept", "BAD NAME\r\n", {"BAD NAME"}},
      {"NUL-led line is empty", std::string("\0EXE\r\nGIF\r\n", 11), {"GIF"}},
      {"NUL ends an entry", std::string("EX\0E\r\n", 6), {"EX"}},
      {"empty file", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_dontwant(c.text), c.entries) << c.name;
}

TEST(Dontwant, AnEntryRefusesAnyNameContainingItInAnyCase) {
  // Differing letter cases show that neither side's case matters. EXEC.ZIP is refused for the EXE
  // it begins with; EX.E passes because the dot parts the letters.
  const Entries list = {"EXE", "gif"};
  struct Case {
    const char* file_name;
    bool unwanted;
  } cases[] = {{"SETUP.EXE", true},  {"setup.exe", true}, {"EXEC.ZIP", true},
               {"MyExEs.TXT", true}, {"PIC.GIF", true},   {"GIFTS.ZIP", true},
               {"FOO.ZIP", false},   {"EX.E", false},     {"", false}};
  for (const auto& c : cases) EXPECT_EQ(is_unwanted(list, c.file_name), c.unwanted) << c.file_name;
  EXPECT_FALSE(is_unwanted({}, "SETUP.EXE"));
  EXPECT_FALSE(is_unwanted({""}, "SETUP.EXE"));  // an empty text refuses nothing
}

}  // namespace
}  // namespace vk
