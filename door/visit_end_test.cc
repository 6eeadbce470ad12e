// The end of a visit: close_out, logoff on the in-memory link and on real
// socket and pseudo-terminal links, and the system log's lines.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

#include "door/parts_fixture.h"
#include "testing/in_process.h"

namespace vk::testing {
namespace {

TEST(SystemLog, LineFormat) {
  struct Case {
    LocalTime date, now;
    std::string line;
  };
  const Case cases[] = {
      {{1994, 2, 13}, {1994, 2, 13, 14, 5}, "13-Feb-94 14:05  the text\r\n"},
      // The visit's date stays across midnight; the time is read per line.
      {{1999, 12, 31}, {2000, 1, 1, 0, 3}, "31-Dec-99 00:03  the text\r\n"},
      {{2000, 1, 5}, {2000, 1, 5, 9, 7}, "5-Jan-0 09:07  the text\r\n"},
      {{2005, 3, 5}, {2005, 3, 5, 23, 59}, "5-Mar-5 23:59  the text\r\n"},
      {{2026, 11, 30}, {2026, 11, 30, 0, 0}, "30-Nov-26 00:00  the text\r\n"},
  };
  for (const Case& c : cases) {
    PartsOnFakes t;
    t.fs.make_directory("C:\\BBS");
    t.configure([](config_rec& config) { config.system_log = "C:\\BBS\\SYSTEM.LOG"; });
    t.parts.settings.take_date(c.date);
    t.clock.set(c.now);
    t.parts.end.update_log("the text");
    EXPECT_EQ(t.fs.get("C:\\BBS\\SYSTEM.LOG"), c.line);
    t.parts.end.update_log("the text");
    EXPECT_EQ(t.fs.get("C:\\BBS\\SYSTEM.LOG"), c.line + c.line) << "appended";
  }
}

TEST(SystemLog, NameEndsAtItsBlankAndEmptyMeansNone) {
  PartsOnFakes t;
  t.parts.end.update_log("x");
  EXPECT_TRUE(t.fs.paths().empty());
  t.configure([](config_rec& config) { config.system_log = "SYS.LOG      "; });
  t.parts.end.update_log("x");
  EXPECT_EQ(t.fs.paths(), std::vector<std::string>{"C:\\SYS.LOG"});
}

TEST(SystemLog, AVisitAcrossMidnightKeepsItsDate) {
  InProcessDoor t(LocalTime{1999, 12, 31, 23, 58, 0, 5});
  ExitInfo info;
  info.logon = "23:58";
  t.put_bbs(caller_config(), {protocol('Z', "ZMODEM", "Batch")}, info);
  EXPECT_EQ(t.run(), 0);  // the caller never types: the idle limit ends it
  EXPECT_EQ(t.log(),
            "31-Dec-99 23:58  VESKALIN entered by JOHN SMITH\r\n"
            "31-Dec-99 00:02  VESKALIN Exited\r\n");
}

// A visit on COM1 with the in-memory link, ready for close_out; the caller
// receives colour when `ansi` is 1.
struct Ending : PartsOnFakes {
  explicit Ending(int ansi = 0) {
    parts.account.take_caller(drop_caller{.ansi_mode = ansi});
    configure([](config_rec& config) {
      config.port = 1;
      config.system_log = "SYSTEM.LOG";
    });
    parts.settings.take_date(LocalTime{1994, 2, 13});
    on_the_line();
  }
};

// A file base too large for the memory the door may have: the visit ends
// as any other, the sysop is told why on the local screen and on the
// sysop's line, and the door's exit status is 0.
TEST(CloseOut, AVisitOutOfMemoryEndsAsAnyOtherAndSaysWhy) {
  InProcessDoor t;
  t.put_bbs(caller_config(), {protocol('Z', "ZMODEM", "Batch")}, at_1405());
  t.fs.put("DF.CTL", "C:\\FILES\r\n");
  t.fs.put("C:\\FILES\\FILES.DIL", encode(file_rec{"FOO", "", 1}));
  t.fs.put("C:\\FILES\\FILES.BBS", "FOO.ZIP [000] A file\r\n");
  t.fs.put("C:\\FILES\\FOO.ZIP", "foo");
  t.fs.exhaust_memory("C:\\FILES\\FILES.DIL");
  std::vector<std::string> told;
  t.door.tell_sysop_through([&](const std::string& why) { told.push_back(why); });
  t.caller.push_input("ZFOO.ZIP\r");
  EXPECT_EQ(t.run(), 0);
  const std::string why = "VESKALIN ran out of memory; the visit ends";
  EXPECT_NE(t.screen.transcript().find(why), std::string::npos);
  EXPECT_EQ(told, std::vector<std::string>{why});
  EXPECT_NE(t.caller.sent().find("Returning you to the BBS......"), std::string::npos);
  EXPECT_NE(t.log().find("Out of memory, the visit ends\r\n"), std::string::npos);
  EXPECT_NE(t.log().find("VESKALIN Exited\r\n"), std::string::npos);
}

TEST(CloseOut, TagFileGoesOnceTheTaggedFilesWereOffered) {
  struct Case {
    const char* what;
    std::function<void(TaggedFiles&)> visit;  // what became of the tagged files
    bool stays;
  } cases[] = {
      {"no tag file at start-up", [](TaggedFiles&) {}, true},
      {"not offered yet", [](TaggedFiles& tags) { tags.found(202); }, true},
      {"just offered",
       [](TaggedFiles& tags) {
         tags.found(202);
         tags.mark_offered();
       },
       false},
      {"offered in an earlier round",
       [](TaggedFiles& tags) {
         tags.found(202);
         tags.mark_offered();
         tags.mark_done();
       },
       false},
  };
  for (const Case& c : cases) {
    Ending t;
    t.fs.put("BBSTAGFL.1", "tags");
    c.visit(t.parts.tags);
    EXPECT_TRUE(ends_visit([&] { t.parts.end.close_out(); }));
    EXPECT_EQ(t.fs.get("BBSTAGFL.1").has_value(), c.stays) << c.what;
  }
}

TEST(CloseOut, ReadyCopiesAreRemovedBeforeTheGoodbye) {
  Ending t;
  t.fs.put("C:\\READY\\A.ZIP", "a");
  t.fs.put("C:\\READY\\B.ZIP", "b");
  t.fs.put("C:\\FILES\\C.ZIP", "c");
  auto entry = [&](const char* dir, const char* file, SlowStorage kind) {
    t.parts.transfers.add({file, dir, 1, 0, 0, RollType::download, 1, kind});
  };
  entry("C:\\READY", "A.ZIP", SlowStorage::tape);
  entry("C:\\FILES", "C.ZIP", SlowStorage::none);  // on line: stays
  entry("C:\\READY", "B.ZIP", SlowStorage::cdrom);
  entry("C:\\READY", "GONE.ZIP", SlowStorage::tape);  // already gone: the message all the same
  EXPECT_TRUE(ends_visit([&] { t.parts.end.close_out(); }));
  EXPECT_EQ(t.caller.sent(),
            "C:\\READY\\A.ZIP Removed from ready storage.\n\r"
            "C:\\READY\\B.ZIP Removed from ready storage.\n\r"
            "C:\\READY\\GONE.ZIP Removed from ready storage.\n\r"
            "\n\rReturning you to the BBS......\n\r");
  EXPECT_FALSE(t.fs.get("C:\\READY\\A.ZIP"));
  EXPECT_FALSE(t.fs.get("C:\\READY\\B.ZIP"));
  EXPECT_TRUE(t.fs.get("C:\\FILES\\C.ZIP"));
  EXPECT_EQ(t.log(), "13-Feb-94 14:05  VESKALIN Exited\r\n");
  EXPECT_EQ(t.caller.released(), 1);
  EXPECT_TRUE(t.caller.modem_writes.empty()) << "the modem is not touched";
}

TEST(CloseOut, EveryOneOfFiftySlotsIsHonoured) {
  Ending t;
  for (int i = 0; i < TransferList::capacity; ++i) {
    std::string name = "F" + std::to_string(i) + ".ZIP";
    t.fs.put("C:\\READY\\" + name, "x");
    EXPECT_EQ(t.parts.transfers.add(
                  {name, "C:\\READY", 1, 0, 0, RollType::download, 1, SlowStorage::tape}),
              i);
  }
  // A full list takes no more: the 51st entry is refused, not written past the end.
  t.fs.put("C:\\READY\\EXTRA.ZIP", "x");
  EXPECT_EQ(t.parts.transfers.add(
                {"EXTRA.ZIP", "C:\\READY", 1, 0, 0, RollType::download, 1, SlowStorage::tape}),
            -1);
  EXPECT_TRUE(ends_visit([&] { t.parts.end.close_out(); }));
  EXPECT_EQ(t.fs.find("C:\\READY\\*.*").size(), 1u);  // EXTRA.ZIP, never listed
}

TEST(Logoff, ModemThatKeepsTheCarrierIsHungUpByCommand) {
  Ending t(1);
  t.parts.settings.set_hangs_up(true);
  EXPECT_TRUE(ends_visit([&] { t.parts.end.close_out(); }));
  EXPECT_EQ(t.caller.sent(),
            prefix(31) + "\n\rDisconnecting in 5 seconds" + prefix(31) + "+++" + "ATH0\r\n");
  EXPECT_EQ(t.caller.modem_writes, (std::vector<int>{0, 3}));
  EXPECT_NE(t.screen.transcript().find("\n\rDropping DTR\n\rDropped\n\r"), std::string::npos);
  EXPECT_EQ(t.log(),
            "13-Feb-94 14:05  Auto Logoff Function Enabled\r\n"
            "13-Feb-94 14:05  Autologoff requested, carrier still present\r\n"
            "13-Feb-94 14:05  VESKALIN Exited\r\n");
  EXPECT_EQ(t.clock.now().second, 11) << "3 + 2 + 3 + 3 seconds";
}

TEST(Logoff, WithoutAPortNothingIsDropped) {
  PartsOnFakes t;
  t.configure([](config_rec& config) { config.system_log = "SYSTEM.LOG"; });
  t.parts.settings.set_hangs_up(true);
  EXPECT_TRUE(ends_visit([&] { t.parts.end.close_out(); }));
  EXPECT_EQ(t.screen.transcript().find("Dropping DTR"), std::string::npos);
  EXPECT_NE(t.screen.transcript().find("\n\rDisconnecting in 5 seconds"), std::string::npos);
  EXPECT_NE(t.log().find("Auto Logoff Function Enabled"), std::string::npos);
  EXPECT_EQ(t.clock.now().second, 0);
}

// Reads what the peer end has until it sees the end of the connection;
// false when the connection stays open.
bool read_to_end(int fd, std::string* got) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) return false;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      got->append(buf, static_cast<std::size_t>(n));
      continue;
    }
    return n == 0 || errno == EIO;
  }
}

// A visit on COM1 over the real link VESKALIN_COM1 names, `spec`.
struct RealLink : PartsOnFakes {
  explicit RealLink(const std::string& spec) {
    setenv("VESKALIN_COM1", spec.c_str(), 1);
    configure([](config_rec& config) {
      config.port = 1;
      config.system_log = "SYSTEM.LOG";
    });
    parts.settings.take_date(LocalTime{1994, 2, 13});
    parts.settings.set_hangs_up(true);
    std::string error;
    parts.take_link(open_link(1, &error));
    EXPECT_EQ(error, "");
    unsetenv("VESKALIN_COM1");
  }
};

TEST(Logoff, SocketLinkIsShutDown) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  RealLink t("fd:" + std::to_string(pair[1]));
  ASSERT_NE(t.parts.link, nullptr);
  EXPECT_TRUE(ends_visit([&] { t.parts.end.close_out(); }));
  // The door still holds its end: the end of the connection is the DTR drop.
  std::string got;
  EXPECT_TRUE(read_to_end(pair[0], &got));
  EXPECT_EQ(got, "\n\rDisconnecting in 5 seconds");
  EXPECT_EQ(t.log().find("carrier still present"), std::string::npos);
  close(pair[0]);
  close(pair[1]);
}

TEST(Logoff, PseudoTerminalLink) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  {
    RealLink t(name);
    ASSERT_NE(t.parts.link, nullptr);
    close(slave);  // the door has its own descriptor of the terminal
    EXPECT_TRUE(ends_visit([&] { t.parts.end.close_out(); }));
    // A pseudo-terminal has no modem lines: the DTR drop cannot be seen and
    // the carrier stays, so the modem is hung up by command as well.
    std::string got;
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 500) > 0) {
      char buf[512];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, "\n\rDisconnecting in 5 seconds+++ATH0\r\n");
    EXPECT_NE(t.log().find("carrier still present"), std::string::npos);
  }
  // The visit is over: the terminal's slave side is closed.
  std::string rest;
  EXPECT_TRUE(read_to_end(master, &rest));
  EXPECT_EQ(rest, "");
  close(master);
}

// The sysop's line once the visit is over: for a caller the user file knew
// and for a new caller added this visit alike; none for a new caller whose
// record could not be written, who has no points kept.
TEST(VisitSummary, KnownAndNewCallersAlike) {
  struct Case {
    const char* what;
    std::optional<std::string> users;  // USERS.DIL before the visit
    bool refuse_add;                   // the new record cannot be written
    std::string summary;
  };
  user_entry known;
  known.user.name = "John Smith";  // as the record has it
  known.user.credit = 12;
  const Case cases[] = {
      {"known caller", new_user_file(0) + encode_user(known, 0), false,
       "veskalin: visit of John Smith ended; files down 0, up 0; points 12"},
      {"new caller, new user file", std::nullopt, false,
       "veskalin: visit of JOHN SMITH ended; files down 0, up 0; points 15"},
      {"new caller", new_user_file(0), false,
       "veskalin: visit of JOHN SMITH ended; files down 0, up 0; points 15"},
      {"new caller, no record written", new_user_file(0), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InProcessDoor t;
    config_rec config = caller_config();
    config.new_point = 15;
    t.put_bbs(config, {protocol('Z', "ZMODEM", "Batch")}, at_1405());
    if (c.users) t.fs.put("USERS.DIL", *c.users);
    if (c.refuse_add) t.fs.refuse_open("USERS.DIL", OpenMode::update);
    t.caller.push_input("!");
    EXPECT_EQ(t.run(), 0);
    EXPECT_EQ(t.door.visit_summary(), c.summary);
  }
}

}  // namespace
}  // namespace vk::testing
