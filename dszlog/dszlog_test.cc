// dszlog's rules in-process: the DSZ-style lines, the letters and paths of
// their files, the quiet report and the command line.
#include "dszlog/dszlog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace vk {
namespace {

TEST(DszlogLines, LettersPathsAndLayout) {
  EXPECT_EQ(dsz_line('z', 123456, 3600, 0, "/srv/bbs/files/FILE.ZIP"),
            "z 123456 36000 bps 3600 cps 0 errors 0 1024 /srv/bbs/files/FILE.ZIP -1\r\n");
  // The blank and the CR each become their own '?', so the path keeps its length and stays one
  // word.
  EXPECT_EQ(dsz_line('E', 5, 0, 2, "/up/my file\r.zip"),
            "E 5 0 bps 0 cps 2 errors 0 1024 /up/my?file?.zip -1\r\n");
  EXPECT_EQ(sent_letter(FileFate::Outcome::done), 'z');
  EXPECT_EQ(sent_letter(FileFate::Outcome::failed), 'e');
  EXPECT_EQ(sent_letter(FileFate::Outcome::skipped), 'u');
  EXPECT_EQ(received_letter(FileFate::Outcome::done, true), 'Z');
  EXPECT_EQ(received_letter(FileFate::Outcome::failed, true), 'E');
  // Without a written file, no outcome can lead to Z or E.
  for (FileFate::Outcome o :
       {FileFate::Outcome::done, FileFate::Outcome::failed, FileFate::Outcome::skipped}) {
    EXPECT_EQ(received_letter(o, false), 'U');  // nothing of this run's on disk
  }
  EXPECT_EQ(received_letter(FileFate::Outcome::skipped, true), 'U');

  // Three arguments fit x.zip: an absolute path, a relative one and the bare name. The last two
  // words are an option and its value.
  std::vector<std::string> program = {"sz",    "-vv", "/srv/a/x.zip", "b/x.zip",
                                      "x.zip", "-L",  "1024"};
  // Starts empty and is shared by the five calls below; the first call sizes it to the program,
  // and each match uses up one argument.
  std::vector<bool> used;
  EXPECT_EQ(sent_path("x.zip", program, &used, "/home"), "/srv/a/x.zip");
  // The absolute path is used up, so the second x.zip takes b/x.zip, joined to the directory.
  EXPECT_EQ(sent_path("x.zip", program, &used, "/home"), "/home/b/x.zip");
  // The directory's own trailing slash is not doubled.
  EXPECT_EQ(sent_path("x.zip", program, &used, "/home/"), "/home/x.zip");
  // An option's value is matched like any other argument; the result is the same path the fallback
  // would give.
  EXPECT_EQ(sent_path("1024", program, &used, "/home"), "/home/1024");
  // Nothing fits y.zip, so the name is joined to the directory as reported.
  EXPECT_EQ(sent_path("y.zip", program, &used, "/home"), "/home/y.zip");
  EXPECT_EQ(received_path("a.zip", "/up"), "/up/a.zip");
  EXPECT_EQ(received_path("/etc/x", "/up"), "/etc/x");

  EXPECT_EQ(program_argv({"sz", "%3"}),
            (std::vector<std::string>{"stdbuf", "-eL", "sz", "-vv", "%3"}));
  EXPECT_EQ(program_argv({"/usr/bin/rz"}),
            (std::vector<std::string>{"stdbuf", "-eL", "/usr/bin/rz", "-vv"}));
  // The whole base name must match; ending in "sz" is not enough, and the vector comes back
  // unchanged.
  EXPECT_EQ(program_argv({"gsz", "a"}), (std::vector<std::string>{"gsz", "a"}));
  // "--help" comes after the program's name, so it goes to sz and is not read as dszlog's option.
  DszlogCommand c = read_dszlog_command({"--log=/x/DSZLOG", "sz", "--help", "a"});
  EXPECT_EQ(c.log, "/x/DSZLOG");
  EXPECT_EQ(c.program, (std::vector<std::string>{"sz", "--help", "a"}));
  // The lone "--" is dropped, and the word after it is the program even though it looks like an
  // option.
  EXPECT_EQ(read_dszlog_command({"--", "--odd"}).program, (std::vector<std::string>{"--odd"}));
}

// What a quiet dszlog passes on of a report fed in pieces of `step` bytes.
std::string quietly(std::string_view report, std::size_t step) {
  // One object for the whole report, since a piece may begin in one step and end in a later one.
  ReportPieces pieces;
  std::string out;
  for (std::size_t i = 0; i < report.size(); i += step) {
    for (const std::string& piece : pieces.feed(report.substr(i, step))) out += quiet_piece(piece);
  }
  // Text after the last CR or LF only comes out through finish(); a report that ends in a line end
  // adds nothing here.
  return out + quiet_piece(pieces.finish());
}

TEST(DszlogQuiet, EveryMessageButTheCounts) {
  struct Case {
    const char* fixture;
    std::string passed;
  } cases[] = {
      {"sz_three.txt",
       "Sending: one.zip\nSending: two.zip\nSending: three.zip\nTransfer complete\n"},
      {"sz_missing_and_directory.txt",
       "Sending: one.zip\nsz: cannot open gone.zip: No such file or directory\n"
       "sz: is not a file: adir\nSending: three.zip\nTransfer incomplete\n"},
      {"rz_three.txt",
       "rz waiting to receive.\nReceiving: one.zip\nReceiving: two.zip\nReceiving: three.zip\n"
       "Transfer complete\n"},
      {"rz_sender_killed.txt",
       "rz waiting to receive.\nReceiving: one.zip\nReceiving: two.zip\nRetry 0: TIMEOUT\n"
       "rz: caught signal 13; exiting\n"},
  };
  for (const Case& c : cases) {
    std::string report = read_file(std::string(VK_DSZLOG_FIXTURES) + "/" + c.fixture);
    ASSERT_FALSE(report.empty()) << c.fixture;
    // The result must not depend on how reads happen to cut the report: whole, byte by byte so
    // that CR and LF arrive apart, and in steps that split words.
    for (std::size_t step : {report.size(), std::size_t{1}, std::size_t{7}, std::size_t{100}})
      EXPECT_EQ(quietly(report, step), c.passed) << c.fixture << " in pieces of " << step;
  }
  // A text without a CR or LF at the end still comes, as a line; one that
  // runs on without either is passed in parts, none of it lost.
  EXPECT_EQ(quietly("sz: last words", 3), "sz: last words\n");
  std::string long_text(5000, 'x');
  // The first 4096 bytes fill a piece, the remaining 904 wait for finish(), and quiet_piece ends
  // each with its own LF.
  EXPECT_EQ(quietly(long_text, 5000), std::string(4096, 'x') + "\n" + std::string(904, 'x') + "\n");

  EXPECT_EQ(outcome_line('z', 5000, "/srv/files/ONE.ZIP"),
            "dszlog: /srv/files/ONE.ZIP sent, 5000 bytes\n");
  // The escape byte becomes '?', so a file name cannot send a control sequence to the terminal;
  // the printable "[2J" after it stays.
  EXPECT_EQ(outcome_line('E', 1024, "/up/a\x1b[2Jb.zip"),
            "dszlog: /up/a?[2Jb.zip not received whole, 1024 bytes\n");
  // Only the first -v is dszlog's; the one after sz remains among the program's words, as the next
  // two checks show.
  EXPECT_EQ(read_dszlog_command({"-v", "--log=L", "sz", "-v"}).verbose, true);
  EXPECT_EQ(read_dszlog_command({"-v", "--log=L", "sz", "-v"}).program,
            (std::vector<std::string>{"sz", "-v"}));
  EXPECT_EQ(read_dszlog_command({"sz", "-v"}).verbose, false);
}

}  // namespace
}  // namespace vk
