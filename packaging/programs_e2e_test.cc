// Every installed program as a sysop first meets it: --help and --version
// print, exit 0 and leave the directory as it was; an unknown long option
// is one line on standard error and exit status 2 (not for the door, nor
// for DUMMYPRO, which take whatever they are given).
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "testing/example_bbs.h"

namespace vk {
namespace {

std::vector<std::string> programs() {
  std::vector<std::string> names;
  std::stringstream list(VK_PROGRAMS);
  for (std::string name; std::getline(list, name, ',');) names.push_back(name);
  return names;
}

TEST(Programs, AllNineAreBuilt) {
  std::vector<std::string> names = programs();
  for (const char* name : {"veskalin", "veskfig", "veskedit", "veskmove", "veskset", "veskuser",
                           "cntprep", "dummypro"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
}

TEST(Programs, HelpAndVersionPrintAndTouchNothing) {
  ExampleBbs bbs;
  auto before = snapshot(bbs.dir.path());
  for (const std::string& program : programs()) {
    SCOPED_TRACE(program);
    e2e::Result help = bbs.run(program, {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.output.rfind("Usage: " + program, 0), 0u) << help.output;
    EXPECT_NE(help.output.find("--version"), std::string::npos);
    EXPECT_EQ(help.error, "");

    // Options of the program's own before it, as a sysop would type them
    // (dszlog's are long ones: its first other word is the program it runs).
    e2e::Result version =
        bbs.run(program, {program == "dszlog" ? "--log=DSZLOG" : "-x", "--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.output.rfind(program + " (VESKALIN) ", 0), 0u) << version.output;
    EXPECT_EQ(version.output.find('\n'), version.output.size() - 1);
    EXPECT_EQ(version.error, "");
  }
  EXPECT_EQ(snapshot(bbs.dir.path()), before);
}

// Every setting a sysop gives the door through the environment, and every
// value of a link setting, is named by --help and by veskalin(1).
TEST(Programs, TheDoorsHelpAndPageNameEveryVariableAndLinkValue) {
  ExampleBbs bbs;
  e2e::Result help = bbs.run("veskalin", {"--help"});
  const std::string page = read_file(std::string(VK_SOURCE_DIR) + "/packaging/man/veskalin.1");
  ASSERT_FALSE(page.empty());
  struct Name {
    const char* help;  // as --help spells it
    const char* page;  // as the page's source spells it
  };
  const Name names[] = {
      {"VESKALIN_DRIVE_X", "VESKALIN_DRIVE_ X"},
      {"VESKALIN_COMn", "VESKALIN_COM n"},
      {"VESKALIN_CHARSET", "VESKALIN_CHARSET"},
      {"PATH", "PATH"},
      {"TERM", "TERM"},
      {"DSZLOG", "DSZLOG"},
      {"stdio", ".B stdio"},
      {"fd:N", ".BI fd: N"},
      {"telnet:stdio", ".B telnet:stdio"},
      {"telnet:fd:N", ".BI telnet:fd: N"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"/dev/ttyS<n-1>", "/dev/ttyS\\fIn\\-1"},
  };
  for (const Name& n : names) {
    EXPECT_NE(help.output.find(n.help), std::string::npos) << n.help << " in:\n" << help.output;
    EXPECT_NE(page.find(n.page), std::string::npos) << n.page;
  }
}

TEST(Programs, ToolsRejectAnUnknownLongOption) {
  ExampleBbs bbs;
  auto before = snapshot(bbs.dir.path());
  for (const std::string& program : programs()) {
    if (program == "veskalin" || program == "dummypro") continue;
    SCOPED_TRACE(program);
    e2e::Result r = bbs.run(program, {"--frobnicate"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.error,
              program + ": unrecognized option '--frobnicate' (try '" + program + " --help')\n");
  }
  EXPECT_EQ(snapshot(bbs.dir.path()), before);
}

}  // namespace
}  // namespace vk
