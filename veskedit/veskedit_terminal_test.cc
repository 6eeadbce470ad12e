// VESKEDIT as the sysop meets it: build/bin/veskedit on a real terminal (a
// tmux window of 80x25) in a door directory, and without a terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "formats/bytes.h"
#include "formats/config_rec.h"
#include "formats/file_rec.h"
#include "formats/user_rec.h"
#include "testing/run.h"
#include "testing/tmux.h"

namespace vk {
namespace {

namespace fsys = std::filesystem;

std::string rec(const std::string& fname, const std::string& up, int point) {
  return encode(file_rec{fname, up, static_cast<std::int16_t>(point)});
}
// The record as the purge leaves it in DIL.BAK: only the first byte becomes 0, the rest of the
// name and the other fields stay. The argument is a copy, so a caller's own string is not changed.
std::string marked(std::string record) {
  record[0] = '\0';
  return record;
}

// Every file under `root` but the runner's own, by relative path.
std::map<std::string, std::string> files_of(const fsys::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fsys::recursive_directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    // Names with a leading dot, such as .status, .tty and .stderr, are left out, so a listing
    // taken before the run can be compared with one taken after it.
    if (e.is_regular_file() && name[0] != '.')
      out[fsys::relative(e.path(), root).string()] = read_file(e.path());
  }
  return out;
}

// VESKEDIT in `dir`, drive C: there.
std::string veskedit_command(const TempDir& dir) {
  return e2e::terminal_run(dir.path(), "veskedit", {"VESKALIN_DRIVE_C=" + dir.path().string()});
}

// One session takes all three menu choices in turn. Keys go to a separate process, so each step
// waits for the text of the next screen before it types.
TEST(VeskeditTerminal, EditsAUserAndAFileThenPurges) {
  if (!e2e::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  const fsys::path& root = dir.path();
  write_file(root / "VESKALIN.CFG", encode(config_rec{}));
  // Three forms of line: a path with a description after it, a directory that does not exist, and
  // a path ending in a backslash. The first and the last must still be purged.
  write_file(root / "DF.CTL",
             "C:\\FILES\\A  the first area\r\nC:\\FILES\\NONE\r\nC:\\FILES\\B\\\r\n");
  std::string users = encode_user({}, 0) + encode_user({{"John Smith", 10, 2}, {}}, 0) +
                      encode_user({{"smithers", 5, 0}, {}}, 0);
  users[44 + 30] = '#';  // a byte after John Smith's name that no field shows
  write_file(root / "USERS.DIL", users);
  // The three FOO records are one group, as case is ignored. The second stays, being the first to
  // name an uploader; Bob's names one too but comes later. BAR is there to be deleted by hand, QUX
  // to be left alone.
  const std::string a = rec("FOO", "", 1) + rec("FOO", "Ann", 2) + rec("foo", "Bob", 3) +
                        rec("BAR", "", 1) + rec("QUX", "", 0);
  write_file(root / "FILES/A/FILES.DIL", a);
  write_file(root / "FILES/A/FILES.BBS", "FOO.ZIP [000] one\r\nBAR.ZIP [000] two\r\n");
  // Neither of this pair names an uploader, so the first one stays.
  const std::string b = rec("BAZ", "", 1) + rec("baz", "", 2);
  write_file(root / "FILES/B/FILES.DIL", b);
  const auto before = files_of(root);

  e2e::Tmux tmux;
  ASSERT_TRUE(tmux.start(veskedit_command(dir)));
  ASSERT_TRUE(tmux.shows("Selection?"));
  const std::string menu = tmux.screen();
  EXPECT_NE(
      menu.find(" Version 1.5             VESKALIN Utility Editor              (C) VESKALIN Team"),
      std::string::npos)
      << menu;
  EXPECT_NE(menu.find("                            3.  Purge and Delete DUPS\n"
                      "                                & DELETED File Records"),
            std::string::npos)
      << menu;

  // A caller found by part of the name; the credit changed, saved with F1.
  tmux.text("1");
  ASSERT_TRUE(tmux.shows("Enter name or portion of name to edit"));
  tmux.text("SMI");
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.shows("Is it  John Smith ?  (Y/N)"));
  tmux.text("y");
  ASSERT_TRUE(tmux.shows("DOWNLOAD REWARD Points (does not affect totals)"));
  // Enter leaves the name as it is and moves on to the credit. F1 takes the 25 just typed there
  // before it saves.
  tmux.keys("Enter");
  tmux.text("25");
  tmux.keys("F1");
  ASSERT_TRUE(tmux.shows("VESKALIN Utility Editor"));

  // A file found and deleted with F2 and Y.
  tmux.text("2");
  ASSERT_TRUE(tmux.shows("Enter name or portion of file name to edit (NO EXTENSION!)"));
  tmux.text("bar.zip");
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.shows("Is it C:\\FILES\\A\\BAR ?  (Y/N)"));
  tmux.text("y");
  ASSERT_TRUE(tmux.shows("FILE POINTS Required to download"));
  tmux.keys("F2");
  ASSERT_TRUE(tmux.shows("Delete this file? (Y/N)"));
  tmux.text("y");
  ASSERT_TRUE(tmux.shows("VESKALIN Utility Editor"));

  // The purge; the menu comes back when it is done.
  tmux.text("3");
  // The backup in B alone is not enough to wait for, as it is made before FILES.DIL is replaced.
  // The echoed 3 must also be gone from the menu.
  ASSERT_TRUE(tmux.until([&] {
    return fsys::exists(root / "FILES/B/DIL.BAK") &&
           tmux.screen().find("Selection?  3") == std::string::npos;
  })) << tmux.screen();
  tmux.text("Q");
  ASSERT_TRUE(e2e::terminal_given_back(root)) << tmux.screen();
  EXPECT_EQ(read_file(root / ".status"), "0\n");
  EXPECT_EQ(read_file(root / ".tty"), "same\n");  // the terminal was given back as it was
  EXPECT_EQ(read_file(root / ".stderr"), "");

  auto expected = before;
  // John Smith's record starts at 44 and its credit lies 40 bytes in, so just the two bytes at 84
  // differ. The '#' in the name's unused part must survive the save.
  put_i16(expected["USERS.DIL"], 44 + 40, 25);
  expected["FILES/A/FILES.DIL"] = rec("FOO", "Ann", 2) + rec("QUX", "", 0);
  // The backup keeps all five records in their old order. BAR is marked by the F2 deletion, the
  // two spare FOO records by the purge.
  expected["FILES/A/DIL.BAK"] = marked(rec("FOO", "", 1)) + rec("FOO", "Ann", 2) +
                                marked(rec("foo", "Bob", 3)) + marked(rec("BAR", "", 1)) +
                                rec("QUX", "", 0);
  expected["FILES/B/FILES.DIL"] = rec("BAZ", "", 1);
  expected["FILES/B/DIL.BAK"] = rec("BAZ", "", 1) + marked(rec("baz", "", 2));
  const auto after = files_of(root);
  for (const auto& [path, bytes] : expected) {
    ASSERT_TRUE(after.contains(path)) << path;
    EXPECT_TRUE(after.at(path) == bytes) << path;
  }
  // Six files at the start and two backups make eight. With every expected path found above, an
  // equal count rules out extra files.
  EXPECT_EQ(after.size(), expected.size());  // nothing else made, no work file left
}

TEST(VeskeditTerminal, NoTerminalTouchesNothing) {
  TempDir dir;
  write_file(dir.path() / "USERS.DIL", encode_user({{"John Smith", 10, 2}, {}}, 0));
  const auto before = files_of(dir.path());
  const e2e::Result r = e2e::run("veskedit", {}, dir.path());
  // Status 1 sets this apart from a run that starts and ends early, which returns 0.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.error.find("veskedit: "), std::string::npos);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(files_of(dir.path()), before);
}

TEST(VeskeditTerminal, NoConfigurationFileCreatesNothing) {
  if (!e2e::Tmux::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  write_file(dir.path() / "DF.CTL", "");
  e2e::Tmux tmux;
  ASSERT_TRUE(tmux.start(veskedit_command(dir)));
  ASSERT_TRUE(tmux.shows("NO CONFIGURATION FILE !!!!!!"));
  ASSERT_TRUE(e2e::terminal_given_back(dir.path())) << tmux.screen();
  // Ending for want of a configuration still counts as status 0. The message is looked for twice,
  // on the screen and then in the error output, where it outlasts the screen.
  EXPECT_EQ(read_file(dir.path() / ".status"), "0\n");
  EXPECT_NE(read_file(dir.path() / ".stderr").find("NO CONFIGURATION FILE"), std::string::npos);
  EXPECT_EQ(files_of(dir.path()), (std::map<std::string, std::string>{{"DF.CTL", ""}}));
}

}  // namespace
}  // namespace vk
