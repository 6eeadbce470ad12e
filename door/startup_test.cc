// The command line and the start-up steps before the protocol menu.
#include <gtest/gtest.h>

#include "door/arrival_fixture.h"
#include "formats/text.h"
#include "testing/fault_files.h"
#include "testing/in_process.h"

namespace vk::testing {
namespace {

// The missing file stops start_up at its first read, so the steps after it must leave no trace: no
// link opened, no USERS.DIL created.
TEST(StartUp, NoConfigurationFileIsShownLocallyOnly) {
  InProcessDoor t;
  // The protocol table is in place so that the configuration is the one thing missing and the stop
  // can have no other cause.
  t.fs.put("VESKALIN.PRO", protocol_table({protocol('Z', "ZMODEM", "Batch")}));
  // start_up builds this name from "VESKALIN." and the node, so it must match the -n0042 given
  // below; with another node the file would stay.
  t.fs.put("VESKALIN.0042", "left over");
  EXPECT_EQ(t.run({"-n0042"}), 0);
  EXPECT_NE(t.screen.transcript().find("\n\r\n\rNO CONFIGURATION FILE !!!!!!\n\r"),
            std::string::npos);
  EXPECT_EQ(t.link_opens, 0) << "no port is known yet";
  // The 3 is the last argument start_up hands to set_up_stop for this fault.
  EXPECT_EQ(t.clock.now().second, 3);
  EXPECT_FALSE(t.fs.get("VESKALIN.0042")) << "the batch list file goes first";
  EXPECT_FALSE(t.fs.get("USERS.DIL"));
}

// A configuration file that is there but cannot be read is not called
// missing: the sysop is sent to its permissions.
TEST(StartUp, AConfigurationFileThatCannotBeReadIsToldAsSuch) {
  InProcessDoor t;
  t.put_bbs(caller_config(), {protocol('Z', "ZMODEM", "Batch")}, at_1405());
  // The file still exists and only its opening fails, so read_file comes back empty just as for a
  // missing file; last_fault alone tells the two apart.
  t.fs.refuse_open("VESKALIN.CFG", OpenMode::read);
  std::vector<std::string> told;
  t.door.tell_sysop_through([&](const std::string& why) { told.push_back(why); });
  EXPECT_EQ(t.run(), 0);
  EXPECT_NE(t.screen.transcript().find("\n\r\n\rCONFIGURATION FILE CANNOT BE READ !!!!!!\n\r"),
            std::string::npos);
  EXPECT_EQ(t.screen.transcript().find("NO CONFIGURATION FILE"), std::string::npos);
  // Comparing the whole vector also proves that the sysop is told once, not once per step.
  EXPECT_EQ(told, std::vector<std::string>{
                      "VESKALIN.CFG: cannot be read (permission denied); the visit ends"});
}

TEST(StartUp, FilesLookedAtBeforeTheMenu) {
  struct Case {
    const char* what;
    std::string dlog, dontwant;
    std::vector<std::pair<std::string, std::string>> files;
    int dont_mode, tag_flag;
    bool log_existed;
    std::uint64_t flag_end, log_size;
  };
  // Sizes differ between the logs so that the figure shows which one was opened: in the third case
  // 3 means the configured DSZ.LOG won over the 5-byte DSZLOG. The empty NOPE.TXT still counts,
  // since look_at_lists asks only whether the file opens. In the last two cases the field begins
  // with a blank or a line end and yields no name, so DSZLOG is used, with 1 and 2 bytes.
  const Case cases[] = {
      {"none of them", "", "", {}, 0, 0, 0, 0, 0},
      {"the default names",
       "",
       "",
       {{"DONTWANT.DIL", "EXE\r\n"}, {"BBSTAGFL.1", std::string(303, 'T')}, {"DSZLOG", "12345"}},
       1,
       1,
       1,
       303,
       5},
      {"configured names, cut at their blank",
       "C:\\LOGS\\DSZ.LOG   ",
       "NOPE.TXT  ",
       {{"C:\\LOGS\\DSZ.LOG", "123"}, {"NOPE.TXT", ""}, {"DSZLOG", "12345"}},
       1,
       0,
       1,
       0,
       3},
      {"a log name that begins with a blank", " X.LOG", "", {{"DSZLOG", "1"}}, 0, 0, 1, 0, 1},
      {"a log name that begins with a line end", "\r\nX", "", {{"DSZLOG", "12"}}, 0, 0, 1, 0, 2},
  };
  for (const Case& c : cases) {
    FaultFileSystem fs;
    NoProcesses processes;
    config_rec config = caller_config();
    config.dlog = c.dlog;
    config.dontwant = c.dontwant;
    Settings settings;
    settings.take_config(with_default_names(config));  // as VESKALIN.CFG is read
    for (const auto& [name, bytes] : c.files) fs.put(name, bytes);
    TaggedFiles tags;
    TransferLog log(fs, processes);
    look_at_lists(fs, settings, tags, log);
    EXPECT_EQ(settings.unwanted_list(), c.dont_mode == 1) << c.what;
    // 0: no tag file; 1: the tag file is there, its files not offered yet.
    EXPECT_EQ(tags.state(), c.tag_flag == 1 ? TagFlag::present : TagFlag::none) << c.what;
    EXPECT_EQ(tags.size(), c.flag_end) << c.what;
    EXPECT_EQ(log.existed(), c.log_existed) << c.what;
    EXPECT_EQ(log.size_at_start(), c.log_size) << c.what;
    // Finding a tag file records its size but reads nothing from it, so even the 303-byte file is
    // still at its start.
    EXPECT_EQ(tags.position(), 0u) << c.what;
  }
}

TEST(StartUp, PortOpensItsLink) {
  struct Case {
    int port;
    int opens;
  };
  // Ports 0 and 5 both open no link, but only 5 is reported as a wrong number; 0 is a valid
  // setting.
  const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 0}};
  for (const Case& c : cases) {
    Arriving t;
    t.configure([&](config_rec& config) { config.port = static_cast<std::int16_t>(c.port); });
    t.arrival.open_port();
    EXPECT_EQ(t.links_opened.size(), static_cast<std::size_t>(c.opens)) << c.port;
    if (c.opens) {
      EXPECT_EQ(t.caller.initialised(), 1);
    }
    if (c.port == 5) {
      EXPECT_NE(t.screen.transcript().find("COM port 5 is not one of 1 to 4."), std::string::npos);
    }
  }
}

// Unlike the missing configuration, this fault comes after open_port, so the caller already has a
// link and gets the goodbye. It comes before get_user, so the log holds an exit line without an
// entry line.
TEST(StartUp, MissingProtocolFileSaysSoAndCloses) {
  InProcessDoor t;
  t.put_bbs(caller_config(), {}, at_1405());
  // The file itself must go: a table that is merely short or empty is accepted and offers fewer
  // protocols.
  t.fs.remove("VESKALIN.PRO");
  EXPECT_EQ(t.run(), 0);
  EXPECT_NE(t.screen.transcript().find("\n\r\n\r ERROR !!!  No PROTOCOL FILE !!!! \n\r"),
            std::string::npos);
  EXPECT_EQ(t.caller.sent(), "\n\rReturning you to the BBS......\n\r");
  EXPECT_EQ(t.clock.now().second, 5);
  EXPECT_EQ(t.log(), "13-Feb-94 14:05  VESKALIN Exited\r\n");
}

TEST(StartUp, DszProtocolWithoutTheLogRunsWithoutOne) {
  struct Case {
    int log_type, blind;
    bool dsz_log;
    int log_type_after, blind_after;
  };
  // Type 1 without its log drops to 0 and loses blind as well, while type 0 keeps the blind it
  // came with, as neither branch touches it. Types 2 and 3 have blind raised from 0 to 1 whether
  // or not the log is there.
  const Case cases[] = {{1, 1, false, 0, 0},
                        {1, 1, true, 1, 1},
                        {0, 1, false, 0, 1},
                        {3, 0, false, 3, 1},
                        {2, 0, false, 2, 1}};
  for (const Case& c : cases) {
    protocol_rec p = protocol('Z', "ZMODEM", "Batch", c.log_type);
    p.blind = static_cast<std::int16_t>(c.blind);
    const protocol_rec run = protocol_as_run(p, c.dsz_log);
    EXPECT_EQ(run.log_type, c.log_type_after) << c.log_type << c.dsz_log;
    EXPECT_EQ(run.blind, c.blind_after) << c.log_type << c.dsz_log;
    EXPECT_EQ(run.pname, "ZMODEM") << "the rest of the record stays";
  }
}

TEST(StartUp, UserFileIsCreatedWithItsPlaceholder) {
  for (int bbs_type : {0, 1}) {
    InProcessDoor t;
    config_rec config = caller_config();
    config.bbs_type = static_cast<std::int16_t>(bbs_type);
    config.new_point = 15;
    t.put_bbs(config, {protocol('Z', "ZMODEM", "Batch")}, at_1405());
    t.fs.put("DORINFO1.DEF", dorinfo_text(DorInfo{}));
    // The "!" quits at the protocol menu, which comes after get_user, so the new caller's record
    // is already written when the visit ends.
    t.caller.push_input("!");
    t.run();
    // The record length depends on bbs_type, so the first caller starts at byte 52 or 44, behind
    // one record of zeros.
    std::size_t size = bbs_type == 1 ? 52 : 44;
    std::string expected = std::string(size, '\0');
    user_entry john;
    john.user.name = "JOHN SMITH";
    john.user.credit = 15;
    expected += encode_user(john, bbs_type);
    EXPECT_EQ(t.fs.get("USERS.DIL"), expected) << bbs_type;
    EXPECT_NE(t.screen.transcript().find("\n\r\n\rCreating VESKALIN User File....\n\r"),
              std::string::npos);
  }
}

// Another node starting at the same moment: it creates USERS.DIL and adds
// its caller between this node's look for the file and its creation of it.
TEST(StartUp, UserFileCreatedMeanwhileByAnotherNodeKeepsItsRecords) {
  user_entry mary;
  mary.user.name = "MARY JONES";
  mary.user.credit = 7;
  FaultFileSystem fs;
  const std::string other_node = new_user_file(0) + encode_user(mary, 0);
  bool raced = false;
  // The hook runs once the first look for USERS.DIL is answered, so start_up acts on "not there"
  // although the file now exists.
  fs.after_first(FaultFileSystem::Call::exists, "USERS.DIL", [&] {
    // A failed ASSERT leaves only this lambda, not the test; raced then stays false and the check
    // after the run stops the test.
    ASSERT_FALSE(fs.exists("USERS.DIL")) << "the other node comes between a look and a creation";
    raced = true;
    fs.put("USERS.DIL", other_node);
  });
  fs.put("VESKALIN.CFG", encode(caller_config()));
  fs.put("VESKALIN.PRO", protocol_table({protocol('Z', "ZMODEM", "Batch")}));
  fs.put("EXITINFO.BBS", exitinfo_bytes(at_1405()));
  MemConsole screen;
  FakeClock clock(LocalTime{1994, 2, 13, 14, 5, 0, 0});
  NoProcesses processes;
  auto link = std::make_unique<ScriptedLink>(clock);
  link->push_input("!");
  Door door(
      fs, screen, clock, processes,
      [&](const LinkSetting&, std::string*) -> std::unique_ptr<Link> { return std::move(link); });
  EXPECT_EQ(door.run({"VESKALIN"}), 0);
  ASSERT_TRUE(raced);
  user_entry john;
  john.user.name = "JOHN SMITH";
  john.user.credit = 10;
  EXPECT_EQ(fs.get("USERS.DIL"), other_node + encode_user(john, 0))
      << "the other node's caller stays, and this caller follows it";
  // Read back, the caller's record is the one after the other node's.
  Settings settings;
  settings.take_config(caller_config());
  Account later;
  later.take_caller(drop_caller{.name = "JOHN SMITH"});
  ASSERT_EQ(later.find(fs, account_rules(settings)), UserFound::found);
  // The placeholder is at offset 0, MARY JONES one record on and JOHN SMITH two.
  EXPECT_EQ(later.offset(), 2 * user_rec_size);
}

TEST(StartUp, EntryLineNamesTheCallersRecord) {
  InProcessDoor t;
  t.put_bbs(caller_config(), {protocol('Z', "ZMODEM", "Batch")}, at_1405());
  user_entry known;
  // The spelling differs from the drop file's capitals, so the log line shows that the name comes
  // from the record found and that the search ignores case.
  known.user.name = "John Smith";  // as the record has it
  t.fs.put("USERS.DIL", new_user_file(0) + encode_user(known, 0));
  t.caller.push_input("!");
  t.run();
  EXPECT_EQ(t.log(),
            "13-Feb-94 14:05  VESKALIN entered by John Smith\r\n"
            "13-Feb-94 14:05  VESKALIN Exited\r\n");
}

}  // namespace
}  // namespace vk::testing
