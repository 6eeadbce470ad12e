// The visit's settings: the command line, the character set, and what
// start-up and the drop file change in them.
#include "door/settings.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

Settings command_line(std::vector<std::string> args,
                      const std::optional<std::string>& charset_variable = std::nullopt) {
  args.insert(args.begin(), "VESKALIN");
  return read_command_line(args, charset_variable);
}

TEST(CommandLine, OptionsLeftToRight) {
  struct Case {
    std::vector<std::string> args;
    std::string config, protocols, list, node;
    Direction direction;
    bool logs_commands, bimodem_as_full_duplex;
  };
  constexpr Direction down = Direction::download, up = Direction::upload;
  const std::string long_path(100, 'P');
  const Case cases[] = {
      {{}, "VESKALIN.CFG", "VESKALIN.PRO", "DF.CTL", "000", down, false, false},
      {{"-n12345"}, "VESKALIN.CFG", "VESKALIN.PRO", "DF.CTL", "1234", down, false, false},
      {{"-N7"}, "VESKALIN.CFG", "VESKALIN.PRO", "DF.CTL", "7", down, false, false},
      {{"-u"}, "VESKALIN.CFG", "VESKALIN.PRO", "DF.CTL", "000", up, false, false},
      {{"-U"}, "VESKALIN.CFG", "VESKALIN.PRO", "DF.CTL", "000", up, false, false},
      {{"-u", "-d"}, "VESKALIN.CFG", "VESKALIN.PRO", "DF.CTL", "000", down, false, false},
      {{"-cA.CFG", "-cB.CFG", "-pC:\\DOOR\\X.PRO", "-fFILES.CTL"},
       "B.CFG",
       "C:\\DOOR\\X.PRO",
       "FILES.CTL",
       "000",
       down,
       false,
       false},
      {{"-x", "-T"}, "VESKALIN.CFG", "VESKALIN.PRO", "DF.CTL", "000", down, true, true},
      {{"u", "-q", "-", "--", "x"},
       "VESKALIN.CFG",
       "VESKALIN.PRO",
       "DF.CTL",
       "000",
       down,
       false,
       false},
      // Long options are never DOS ones.
      {{"--check", "--u", "--cX.CFG", "--x"},
       "VESKALIN.CFG",
       "VESKALIN.PRO",
       "DF.CTL",
       "000",
       down,
       false,
       false},
      {{"-c" + long_path},
       std::string(79, 'P'),
       "VESKALIN.PRO",
       "DF.CTL",
       "000",
       down,
       false,
       false},
  };
  for (const Case& c : cases) {
    const Settings s = command_line(c.args);
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
    EXPECT_EQ(s.config_file(), c.config);
    EXPECT_EQ(s.protocol_file(), c.protocols);
    EXPECT_EQ(s.directory_list(), c.list);
    EXPECT_EQ(s.node(), c.node);
    EXPECT_EQ(s.direction(), c.direction);
    EXPECT_EQ(s.logs_commands(), c.logs_commands);
    EXPECT_EQ(s.bimodem_as_full_duplex(), c.bimodem_as_full_duplex);
  }
}

TEST(CommandLine, HomePathIsTheProgramsDirectory) {
  struct Case {
    std::string self, home;
  };
  const Case cases[] = {{"C:\\DOOR\\VESKALIN.EXE", "C:\\DOOR"},
                        {"VESKALIN.EXE", ""},
                        {"/opt/bbs/bin/veskalin", "/opt/bbs/bin"},
                        {"", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(read_command_line({c.self}, std::nullopt).home_path(), c.home) << c.self;
  }
}

TEST(CommandLine, LongOptionsAreNeverDosOptions) {
  const Settings s = command_line({"--upload", "--dropfile=C:\\N1\\DOOR32.SYS", "--x", "-n12"});
  EXPECT_EQ(s.direction(), Direction::download);
  EXPECT_FALSE(s.logs_commands());
  EXPECT_EQ(s.drop_file(), "C:\\N1\\DOOR32.SYS");
  EXPECT_EQ(s.node(), "12");

  // The value in the next word, as the standard options take it too.
  const Settings u = command_line({"--dropfile", "-cNODE2.CFG", "-cVESKALIN.CFG"});
  EXPECT_EQ(u.drop_file(), "-cNODE2.CFG");
  EXPECT_EQ(u.config_file(), "VESKALIN.CFG");
}

// VESKALIN_CHARSET, then --charset (the option wins); a setting that names
// no character set is ignored and said.
TEST(CommandLine, TheCharsetOptionWinsOverTheVariable) {
  struct Case {
    std::optional<std::string> variable;
    std::vector<std::string> args;
    Charset charset;
    const char* problem;
  };
  const Case cases[] = {
      {std::nullopt, {}, Charset::cp437, ""},
      {"utf-8", {}, Charset::utf8, ""},
      {"UTF8", {"-u"}, Charset::utf8, ""},
      {std::nullopt, {"--charset=utf-8"}, Charset::utf8, ""},
      {std::nullopt, {"--charset", "utf-8"}, Charset::utf8, ""},
      {"utf-8", {"--charset=cp437"}, Charset::cp437, ""},
      {"cp437", {"--charset=UTF-8"}, Charset::utf8, ""},
      {"latin1",
       {},
       Charset::cp437,
       "VESKALIN_CHARSET=latin1: not a character set (cp437 or utf-8); ignored, the caller gets "
       "cp437"},
      {"latin1", {"--charset=utf-8"}, Charset::utf8, ""},
      {"utf-8",
       {"--charset=koi8"},
       Charset::utf8,
       "--charset=koi8: not a character set (cp437 or utf-8); ignored, the caller gets utf-8"},
  };
  for (const Case& c : cases) {
    const Settings s = command_line(c.args, c.variable);
    SCOPED_TRACE(c.variable.value_or("unset"));
    EXPECT_EQ(s.charset(), c.charset);
    EXPECT_EQ(s.charset_problem(), c.problem);
  }
}

// The node a DOOR32.SYS or DOOR.SYS names is taken as -n would be, unless
// -n gave one; and --dropfile's EXITINFO.BBS or DORINFOn.DEF stands for
// that drop file once it is located.
TEST(Settings, TheDropFileGivesTheNodeAndItsOwnPath) {
  struct Case {
    std::vector<std::string> args;
    int drop_node;
    std::string node, exitinfo, dorinfo;
  };
  const Case cases[] = {
      {{}, 3, "3", "EXITINFO.BBS", "DORINFO1.DEF"},
      {{}, 12345, "1234", "EXITINFO.BBS", "DORINFO1.DEF"},
      {{}, 0, "000", "EXITINFO.BBS", "DORINFO1.DEF"},
      {{"-n7"}, 3, "7", "EXITINFO.BBS", "DORINFO1.DEF"},
      {{"-n000"}, 3, "000", "EXITINFO.BBS", "DORINFO1.DEF"},
      {{"--dropfile=../N1/exitinfo.bbs"}, 0, "000", "/bbs/N1/drop", "DORINFO1.DEF"},
      {{"--dropfile=DORINFO2.DEF"}, 0, "000", "EXITINFO.BBS", "/bbs/N1/drop"},
      {{"--dropfile=DOOR32.SYS"}, 0, "000", "EXITINFO.BBS", "DORINFO1.DEF"},
  };
  for (const Case& c : cases) {
    Settings s = command_line(c.args);
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
    s.take_drop_file_node(c.drop_node);
    s.locate_drop_file("/bbs/N1/drop");
    EXPECT_EQ(s.node(), c.node);
    EXPECT_EQ(s.exitinfo_path(), c.exitinfo);
    EXPECT_EQ(s.dorinfo_path(), c.dorinfo);
  }
}

// The menu keys: a blank for a slot without a key, and for every slot past
// the end of a short table.
TEST(Settings, ProtocolKeysOfTheTable) {
  std::vector<protocol_rec> table(3);
  table[0].pro_key = 'Z';
  table[1].pro_key = '\0';
  table[2].pro_key = 'x';
  Settings s;
  s.take_protocol_keys(table);
  std::string keys;
  for (int slot = 0; slot < static_cast<int>(protocol_count); ++slot) keys += s.protocol_key(slot);
  EXPECT_EQ(keys, "Z x" + std::string(protocol_count - 3, ' '));
  EXPECT_EQ(s.protocol_key(-1), ' ');
  EXPECT_EQ(s.protocol_key(static_cast<int>(protocol_count)), ' ');
}

// A path field ends at its first blank: what follows is the sysop's note.
TEST(Settings, FieldPathEndsAtTheFirstBlank) {
  EXPECT_EQ(field_path("C:\\UPLOAD\\  new files"), "C:\\UPLOAD\\");
  EXPECT_EQ(field_path("DSZLOG"), "DSZLOG");
  EXPECT_EQ(field_path(" C:\\UPLOAD"), "");
  EXPECT_EQ(field_path(""), "");
}

}  // namespace
}  // namespace vk
