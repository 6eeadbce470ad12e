/*
 * Checks the option rules through standard_options, which returns its texts instead of printing
 * them, so the status and both outputs can be compared directly. One sample usage serves these
 * cases, with only its treatment of unknown words varied. The search for a single option is tested
 * on a hand-built argument vector.
 */
#include "platform/standard_options.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

// "check" stands alone and "dropfile=" takes a value, so both branches of the option matching can
// be reached.
ProgramUsage tool(ProgramUsage::Unknown unknown = ProgramUsage::Unknown::reject) {
  return {"veskset", "[-a]", "Adds records.", "  -a   anew\n", {"check", "dropfile="}, unknown};
}

TEST(StandardOptions, AnswersTheFirstOfHelpAndVersionAndLeavesTheRestAlone) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_start;
  };
  const Case cases[] = {
      {{}, -1, ""},
      {{"-a", "-fDF.CTL", "FILE", "-"}, -1, ""},       // the program's own arguments
      {{"--check", "--dropfile=DOOR32.SYS"}, -1, ""},  // long options it takes itself
      {{"--dropfile", "--help"}, -1, ""},              // a value in the next word
      {{"--help"}, 0, "Usage: veskset [-a]\nAdds records.\n\n  -a   anew\n"},
      {{"-a", "--version", "--help"}, 0, "veskset (VESKALIN) "},
      {{"--help", "--version"}, 0, "Usage: "},
      {{"--", "--help"}, -1, ""},  // after "--" nothing is an option
      {{"-help"}, -1, ""},         // a DOS option, not --help
  };
  for (const Case& c : cases) {
    StandardOutcome outcome = standard_options(c.args, tool());
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
    EXPECT_EQ(outcome.status, c.status);
    // Only the start is compared, which keeps the version number out of the table.
    EXPECT_EQ(outcome.out.substr(0, c.out_start.size()), c.out_start);
    // An empty prefix matches any text, so this is what makes an expected "" mean no output at
    // all.
    EXPECT_EQ(outcome.out.empty(), c.out_start.empty());
    EXPECT_EQ(outcome.err, "");
  }
  std::string help = standard_options({"--help"}, tool()).out;
  EXPECT_NE(help.find("      --version    output version information and exit\n"),
            std::string::npos);
  EXPECT_EQ(standard_options({"--version"}, tool()).out, version_line("veskset") + "\n");
}

TEST(StandardOptions, ALongOptionIsGivenBeforeALoneDoubleDashOnly) {
  std::vector<std::string> words = {"cntprep", "-a", "--no-pausesx", "--no-pauses", "--", "--x"};
  std::vector<char*> argv;
  // The pointers lead into the strings of words, which must therefore stay unchanged while argv is
  // in use.
  for (std::string& w : words) argv.push_back(w.data());
  const int argc = static_cast<int>(argv.size());
  EXPECT_TRUE(long_option_given(argc, argv.data(), "--no-pauses"));
  EXPECT_FALSE(long_option_given(argc, argv.data(), "--x"));
  // An argc of 3 ends the search after "--no-pausesx", and that longer word must not count as a
  // match.
  EXPECT_FALSE(long_option_given(3, argv.data(), "--no-pauses"));
  EXPECT_FALSE(long_option_given(argc, argv.data(), "cntprep"));  // the program's own name
}

TEST(StandardOptions, AnUnknownLongOptionIsRejectedWarnedAboutOrIgnored) {
  struct Case {
    const char* word;
    std::string what;
  };
  // A value given to a plain option, or to --help, makes the whole word unknown, and the message
  // quotes it complete with its value.
  const Case cases[] = {
      {"--bogus", "unrecognized option '--bogus'"},
      {"--check=yes", "unrecognized option '--check=yes'"},
      {"--help=all", "unrecognized option '--help=all'"},
      {"--dropfile", "option '--dropfile' requires an argument"},
  };
  for (const auto& [word, what] : cases) {
    SCOPED_TRACE(word);
    StandardOutcome rejected = standard_options({"-a", word}, tool());
    EXPECT_EQ(rejected.status, 2);
    EXPECT_EQ(rejected.out, "");
    EXPECT_EQ(rejected.err, "veskset: " + what + " (try 'veskset --help')\n");
    // The first bad word ends it, before a --help after it.
    if (std::string(word) != "--dropfile") {
      // "--dropfile" is left out because it would take the following "--help" as its value, and
      // there would be no error.
      EXPECT_EQ(standard_options({word, "--help"}, tool()).status, 2);
    }

    // Warning and ignoring both leave the status at -1, so the program goes on; they differ only
    // in the text for standard error.
    StandardOutcome warned = standard_options({word}, tool(ProgramUsage::Unknown::warn));
    EXPECT_EQ(warned.status, -1);
    EXPECT_EQ(warned.err, "veskset: " + what + "; ignored\n");

    StandardOutcome ignored = standard_options({word}, tool(ProgramUsage::Unknown::ignore));
    EXPECT_EQ(ignored.status, -1);
    EXPECT_EQ(ignored.err, "");
  }
}

}  // namespace
}  // namespace vk
