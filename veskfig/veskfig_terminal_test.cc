// VESKFIG as the sysop meets it: build/bin/veskfig on a real terminal (a
// tmux window of 80x25) in an empty directory, and without a usable terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/config_rec.h"
#include "formats/protocol_rec.h"
#include "testing/run.h"
#include "testing/tmux.h"

namespace vk {
namespace {

using e2e::terminal_given_back;
using e2e::terminal_run;
using e2e::Tmux;

// The Basic Setup screen of a new configuration, as the terminal shows it.
const std::vector<std::string> basic_setup_layout = {
    " Version 1.5                 VESKALIN Basic Setup             (C) VESKALIN Team",
    "     DON'T WANT CFG",
    "     BBS EXIT FILE TYPE                      EXITINFO.BBS",
    "     UPLOAD DIRECTORY  (EX. D:\\NEW)",
    "     UPLOAD LOG  (EX. C:\\BBS\\UPLOADS.LOG)",
    "     DOWNLOAD LOG  (EX. C:\\BBS\\DOWN.LOG)",
    "     SYSTEM/BBS LOG  (EX. C:\\BBS\\SYSTEM.LOG)",
    "     DSZ LOG PATH    (EX. C:\\BBS\\DSZ.LOG)",
    "     COM PORT (1-4)                          0",
    "     MINIMUM UPLOAD PARTITION SPACE (IN 'K') 0",
    "     NEW USER POINTS (DEFAULT)               0",
    "     POINTS GIVEN FOR UPLOAD (DEFAULT)       0",
    "     UPLOAD POINTS (ASSIGNED NEW FILE)       0",
    "     PAY POINTS (GIVEN TO THE UPLOADER)      0   Upload Time Payback X 0",
    "         WHEN HIS FILE IS DOWNLOADED)",
    "     EXEMPT Security Level (0-NONE)          0",
    "     ADD COUNTER ([000])                     NO",
    "     ADD +++++ (for MNM)                     NO",
    "     ENABLE TAPE FETCH                       NOT USED",
    "     TAPE COMMAND STRING",
    "",
    "     %1=String after |,  %2=Restore destination",
    "     %3=File name to restore, %4=Restore file name and path, %5=List File",
    "   ESC to ABORT  F1 to SAVE and EXIT  F2 Protocols PGDN/PGUP to change fields",
    "                 Any key to toggle field, CARRIAGE RETURN accepts",
};

// Each line ends at its newline and loses its trailing blanks; empty lines are kept, and text
// after the last newline is dropped. For example "a  \n\nb" gives "a" and "".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string line = text.substr(start, nl - start);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out.push_back(line);
  }
  return out;
}

TEST(VeskfigTerminal, CreatesBothFilesAndSavesThroughTheScreens) {
  if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  Tmux tmux;
  ASSERT_TRUE(tmux.start(terminal_run(dir.path(), "veskfig")));
  ASSERT_TRUE(tmux.shows("VESKALIN Basic Setup"));
  // The whole screen is compared row by row. Since the padding is trimmed, the expected rows carry
  // no trailing blanks, but a blank row must still be there as an empty string.
  EXPECT_EQ(lines_of(tmux.screen()), basic_setup_layout);

  // A path typed into the upload directory field.
  tmux.keys("NPage");
  // The second press goes past BBS EXIT FILE TYPE to the third field, UPLOAD DIRECTORY.
  tmux.keys("NPage");
  tmux.text("d:\\new\\");
  tmux.keys("Enter");
  // The screen still shows the path as typed; its upper-casing and the loss of the final backslash
  // are seen only in the saved file.
  ASSERT_TRUE(tmux.shows("d:\\new\\"));
  // F2 to the protocols; entry 1 gets key Z and a name, saved with F1.
  tmux.keys("F2");
  // Each new screen is waited for before more keys are sent, so that none of them lands on the
  // previous one.
  ASSERT_TRUE(tmux.shows("Selection to modify?"));
  tmux.text("1");
  tmux.keys("Enter");
  ASSERT_TRUE(tmux.shows("Enable Key"));
  tmux.text("Z");
  // No Enter is sent between the two: the single character fills the key field, and what follows
  // goes into the name.
  tmux.text("Zmodem");
  ASSERT_TRUE(tmux.shows("Zmodem"));
  tmux.keys("F1");
  // Back on Basic Setup, which F1 saves.
  ASSERT_TRUE(tmux.shows("VESKALIN Basic Setup"));
  tmux.keys("F1");
  // The files below are read only once the program has ended; a failure prints the last screen and
  // the error output to show where it stopped.
  ASSERT_TRUE(terminal_given_back(dir.path())) << tmux.screen() << read_file(dir / ".stderr");

  EXPECT_EQ(read_file(dir / ".status"), "0\n");
  EXPECT_EQ(read_file(dir / ".tty"), "same\n");  // the terminal was given back as it was
  EXPECT_EQ(read_file(dir / ".stderr"), "");

  // Every setting left alone is stored as zero bytes, so only the path stands out: six characters
  // at offsets 12 to 17, with the size still 390.
  std::string expected_cfg(390, '\0');
  expected_cfg.replace(12, 6, "D:\\NEW");
  EXPECT_EQ(read_file(dir / "VESKALIN.CFG"), expected_cfg);

  const std::string pro = read_file(dir / "VESKALIN.PRO");
  // A fatal check, because the substr calls below need a full first entry, and the comparison of
  // the rest assumes 16 entries.
  ASSERT_EQ(pro.size(), 16 * protocol_rec_size);
  std::string expected_entry = encode(new_protocol_rec());
  expected_entry[0] = 'Z';
  expected_entry.replace(1, 6, "Zmodem");
  // Bytes 81 to 560 change only in the entry that went through the screen; the other fifteen must
  // equal those of a new file.
  expected_entry.replace(81, 480, std::string(480, '\0'));  // blank words saved as empty
  EXPECT_TRUE(pro.substr(0, protocol_rec_size) == expected_entry);
  EXPECT_TRUE(pro.substr(protocol_rec_size) == new_protocol_file().substr(protocol_rec_size));
}

TEST(VeskfigTerminal, TooSmallTerminalTouchesNothing) {
  if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  Tmux tmux;
  // One column short of 80 with all 25 rows there, so the width alone causes the refusal.
  ASSERT_TRUE(tmux.start(terminal_run(dir.path(), "veskfig"), 79, 25));
  ASSERT_TRUE(terminal_given_back(dir.path())) << tmux.screen();
  EXPECT_EQ(read_file(dir / ".status"), "1\n");
  EXPECT_NE(read_file(dir / ".stderr").find("80x25"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "VESKALIN.CFG"));
  EXPECT_FALSE(std::filesystem::exists(dir / "VESKALIN.PRO"));
}

TEST(VeskfigTerminal, NoTerminalTouchesNothing) {
  TempDir dir;
  // Run directly rather than inside tmux, so this test needs no skip where tmux is missing.
  const e2e::Result r = e2e::run("veskfig", {}, dir.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.error.find("veskfig: "), std::string::npos);
  EXPECT_EQ(r.output, "");
  EXPECT_FALSE(std::filesystem::exists(dir / "VESKALIN.CFG"));
  EXPECT_FALSE(std::filesystem::exists(dir / "VESKALIN.PRO"));
}

}  // namespace
}  // namespace vk
