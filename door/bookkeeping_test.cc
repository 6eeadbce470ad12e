// Booking downloads and uploads: counters, logs, points, totals, time
// payback, listing lines, file records, the hand-back to EXITINFO.BBS, and
// the description entry with its word wrap.
#include <gtest/gtest.h>

#include "door/parts_fixture.h"
#include "formats/bytes.h"
#include "formats/file_rec.h"
#include "testing/in_process.h"

namespace vk::testing {
namespace {

// How the visit being booked began: the caller JOHN SMITH at 2400 bit/s,
// security level 10, with `credit` points on record (and `totals` there,
// with BBS type 1), from the drop file `drop` (BBS type 0: EXITINFO.BBS;
// 1: DORINFO1.DEF); exempt callers from level `exempt` up.
struct Start {
  int bbs_type = 0;
  int credit = 20;
  int exempt = 0;
  bool upload_visit = false;  // the caller came to upload: no exempt top-up
  ExitInfo drop{};            // logged on at 14:00 with an hour to go
  user_totals totals{};
};

// A visit on 13 Feb 1994 at 14:05 with the caller JOHN SMITH (record 1 of
// USERS.DIL, found as a visit finds it) and the uploader ANN UPLOADER
// (record 2), ready to book entry 0 of the transfer list.
struct Booking : PartsOnFakes {
  explicit Booking(int bbs_type = 0, int caller_credit = 20)
      : Booking(Start{.bbs_type = bbs_type, .credit = caller_credit}) {}
  explicit Booking(const Start& start) {
    parts.settings.take_date(clock.now());
    configure([&](config_rec& config) {
      config.bbs_type = static_cast<std::int16_t>(start.bbs_type);
      config.up_dir = "C:\\UPLOAD";
      config.system_log = "SYSTEM.LOG";
      config.down_log = "DOWN.LOG";
      config.upload_log = "UP.LOG";
      config.pay_down = 2;
      config.pay_up = 4;
      config.file_point = 3;
      config.exempt = static_cast<std::int16_t>(start.exempt);
      config.port = 1;
    });
    parts.protocol.pname = "ZMODEM";
    fs.make_directory("C:\\UPLOAD");
    fs.make_directory("C:\\FILES");
    users = {person("", 0), person("JOHN SMITH", start.credit, 0, start.totals),
             person("ANN UPLOADER", 10, 1)};
    write_users();
    // The caller as the visit's start-up takes them: the drop file, then
    // the record in USERS.DIL.
    ExitInfo drop = start.drop;
    drop.logon = "14:00";
    parts.settings.set_direction(start.upload_visit ? Direction::upload : Direction::download);
    drop_caller caller_of_the_drop_file;
    if (start.bbs_type == 1) {
      caller_of_the_drop_file = read_dorinfo(dorinfo_text(DorInfo{}));
      parts.time.set_left(caller_of_the_drop_file.time_left);
    } else {
      caller_of_the_drop_file = read_exitinfo(exitinfo_bytes(drop));
      parts.time.log_on(caller_of_the_drop_file.logon_hour, caller_of_the_drop_file.logon_min,
                        caller_of_the_drop_file.tmlimit);
    }
    EXPECT_TRUE(parts.take_caller(caller_of_the_drop_file));
    EXPECT_EQ(parts.account.found(), UserFound::found);
    on_the_line();
    // The hand-back is seen against the drop file of a caller with no
    // totals and an hour's limit.
    fs.put("EXITINFO.BBS", exitinfo_bytes(ExitInfo{}));
  }
  void write_users() {
    std::string bytes;
    for (const user_entry& u : users) bytes += encode_user(u, parts.settings.config().bbs_type);
    fs.put("USERS.DIL", bytes);
  }
  user_entry on_disk(std::size_t i) const {
    return decode_users(fs.get("USERS.DIL").value_or(""), parts.settings.config().bbs_type).at(i);
  }

  // FOO.ZIP in C:\FILES, its record second in FILES.DIL and its listing
  // line second in FILES.BBS.
  void download(int point, std::int64_t size,
                std::string_view listing_line = "FOO.ZIP [000] A file",
                std::string up_name = "ANN UPLOADER") {
    std::string dil = encode(file_rec{"BAR", "", 1}) +
                      encode(file_rec{"FOO", up_name, static_cast<std::int16_t>(point)});
    fs.put("C:\\FILES\\FILES.DIL", dil);
    std::string first = "BAR.ZIP [007] Another file\r\n";
    fs.put("C:\\FILES\\FILES.BBS", first + std::string(listing_line) + "\r\nTAIL.ZIP [003] x\r\n");
    book_download(point, size, first.size());
  }
  // FOO.ZIP booked as the search found it, its record second in FILES.DIL
  // and its listing line at `found_at` of FILES.BBS.
  void book_download(int point, std::int64_t size, std::uint64_t found_at) {
    parts.settings.set_direction(Direction::download);
    parts.bookkeeping.book_download(
        {"FOO.ZIP", "C:\\FILES", size, file_rec_size, found_at, RollType::download, point});
  }
  std::string listing() const { return fs.get("C:\\FILES\\FILES.BBS").value_or(""); }

  void upload(std::string file, std::int64_t size) {
    parts.settings.set_direction(Direction::upload);
    parts.bookkeeping.book_upload(
        {file, file + " [000] A fine new file\n", size, 0, 0, RollType::upload, 0});
  }

  // What was last put into USERS.DIL by write_users. Comparing it with on_disk shows that a record
  // was left untouched.
  std::vector<user_entry> users;
};

// The new count is written right-aligned over the three old characters. 9 becomes "10" and
// replaces the last two of "009", giving "010"; [abc] reads as 0, becomes "1" and replaces only
// the c. 999 would become 1000, so nothing is written.
TEST(DownloadCounter, BumpedInPlace) {
  struct Case {
    std::string line, after;
  } cases[] = {
      {"FOO.ZIP [000] A file", "FOO.ZIP [001] A file"},
      {"FOO.ZIP [009] A file", "FOO.ZIP [010] A file"},
      {"FOO.ZIP [099] A file", "FOO.ZIP [100] A file"},
      {"FOO.ZIP [999] A file", "FOO.ZIP [999] A file"},  // four digits do not fit
      {"FOO.ZIP [ 12] A file", "FOO.ZIP [ 13] A file"},
      {"FOO.ZIP [abc] A file", "FOO.ZIP [ab1] A file"},            // no digits read as 0
      {"FOO.ZIP [12] A file [000]", "FOO.ZIP [12] A file [000]"},  // the first '[' opens no counter
      {"FOO.ZIP A file without a counter", "FOO.ZIP A file without a counter"},
      // Only the counter changes; the description keeps every byte.
      {"FOO.ZIP  [005] \xB3 caf\x82 \x01\x7F [x]", "FOO.ZIP  [006] \xB3 caf\x82 \x01\x7F [x]"},
  };
  for (const Case& c : cases) {
    Booking t;
    t.download(1, 2048, c.line);
    EXPECT_EQ(t.listing(), "BAR.ZIP [007] Another file\r\n" + c.after + "\r\nTAIL.ZIP [003] x\r\n")
        << c.line;
  }
}

// A tool may rewrite FILES.BBS between the search and the booking: the
// counter bumped is that of the file's line in the listing as it is now,
// and no other line changes.
TEST(DownloadCounter, FoundAgainInAListingRewrittenSinceTheSearch) {
  const std::string bar = "BAR.ZIP [007] Another file\r\n", foo = "FOO.ZIP [004] A file\r\n";
  struct Case {
    const char* what;
    std::string listing, after;
  } cases[] = {
      {"a line added before it", "NEW.ZIP [000] x\r\n" + bar + foo,
       "NEW.ZIP [000] x\r\n" + bar + "FOO.ZIP [005] A file\r\n"},
      {"the line before it gone", foo + bar, "FOO.ZIP [005] A file\r\n" + bar},
      {"its name inside another line at the old offset",
       "BAR.ZIP [007] Another file, FOO.ZIP [001] x\r\n" + foo,
       "BAR.ZIP [007] Another file, FOO.ZIP [001] x\r\nFOO.ZIP [005] A file\r\n"},
      {"the entry in lower case", bar + "foo.zip [004] A file\r\n",
       bar + "foo.zip [005] A file\r\n"},
      {"its line gone", bar + "TAIL.ZIP [003] x\r\n", bar + "TAIL.ZIP [003] x\r\n"},
  };
  for (const Case& c : cases) {
    Booking t;
    t.fs.put("C:\\FILES\\FILES.BBS", c.listing);
    t.fs.put("C:\\FILES\\FILES.DIL",
             encode(file_rec{"BAR", "", 1}) + encode(file_rec{"FOO", "ANN UPLOADER", 1}));
    t.book_download(1, 2048, bar.size());  // where the search found FOO.ZIP
    EXPECT_EQ(t.listing(), c.after) << c.what;
  }
}

// A sysop tool (the purge, VESKMOVE) may rewrite FILES.DIL between the
// search and the booking: the uploader paid and the price charged are those
// of the file's record in the database as it is now, and a file whose
// record is gone is charged the price it was selected at, no one paid.
TEST(DownloadBooking, RecordFoundAgainInADatabaseRewrittenSinceTheSearch) {
  const std::string bar = encode(file_rec{"BAR", "CAROL OTHER", 9});
  const std::string foo = encode(file_rec{"FOO", "ANN UPLOADER", 5});
  struct Case {
    const char* what;
    std::string dil;
    int caller_after, ann_after, carol_after;
  } cases[] = {
      {"where the search found it", bar + foo, 15, 12, 10},
      {"a record added before it", encode(file_rec{"NEW", "", 1}) + bar + foo, 15, 12, 10},
      {"the record before it gone", foo, 15, 12, 10},
      {"another file's record at the old offset", foo + bar, 15, 12, 10},
      {"its name in lower case", bar + encode(file_rec{"foo", "ANN UPLOADER", 5}), 15, 12, 10},
      {"a deleted record at the old offset", bar + encode(file_rec{"", "CAROL OTHER", 9}) + foo, 15,
       12, 10},
      {"its record gone, another file's at the old offset", bar + bar, 16, 10, 10},
  };
  for (const Case& c : cases) {
    Booking t;
    t.users.push_back(person("CAROL OTHER", 10));
    t.write_users();
    t.fs.put("C:\\FILES\\FILES.BBS", "BAR.ZIP [007] Another file\r\nFOO.ZIP [000] A file\r\n");
    t.fs.put("C:\\FILES\\FILES.DIL", c.dil);
    t.book_download(4, 2048, 28);  // the search found FOO second in both, at 4 points
    EXPECT_EQ(t.on_disk(1).user.credit, c.caller_after) << c.what;
    EXPECT_EQ(t.on_disk(2).user.credit, c.ann_after) << c.what;
    EXPECT_EQ(t.on_disk(3).user.credit, c.carol_after) << c.what;
  }
}

// The two logs get different lines. The download log names the caller; the system log line is
// built from eline, which holds only the protocol, file and size.
TEST(DownloadBooking, LogLines) {
  Booking t;
  t.download(1, 2048);
  EXPECT_EQ(t.fs.get("DOWN.LOG"), "13-Feb-94 14:05  ZMODEM  JOHN SMITH  FOO.ZIP 2048 bytes\r\n");
  EXPECT_EQ(t.log(), "13-Feb-94 14:05  ZMODEM FOO.ZIP DOWNLOADED for 2048 bytes\r\n");
  EXPECT_NE(t.caller.sent().find("\n\rUpdating FOO.ZIP\n\r"), std::string::npos);
}

TEST(DownloadBooking, NoLogsWhenNoneAreConfigured) {
  Booking t;
  t.configure([](config_rec& config) {
    config.down_log.clear();
    config.system_log.clear();
  });
  t.download(1, 2048);
  EXPECT_FALSE(t.fs.get("DOWN.LOG"));
  EXPECT_EQ(t.log(), "");
}

TEST(DownloadBooking, PointsAndTotals) {
  struct Case {
    const char* what;
    int credit, point;
    std::int64_t size;
    int credit_after, down_f, down_k;
  } cases[] = {
      {"a priced file is charged and counted", 20, 3, 2500, 17, 1, 2},
      {"credit never goes below 0", 2, 5, 2048, 0, 1, 2},
      {"under 1000 bytes counts as 1K", 20, 1, 999, 19, 1, 1},
      {"an empty file counts as 1K", 20, 1, 0, 19, 1, 1},
      {"a free file costs nothing and does not count", 0, 0, 5000, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Booking t(0, c.credit);
    t.download(c.point, c.size);
    EXPECT_EQ(t.on_disk(1).user.credit, c.credit_after) << c.what;
    EXPECT_EQ(t.parts.account.record().credit, c.credit_after) << c.what;
    EXPECT_EQ(t.parts.account.totals().f_down, c.down_f) << c.what;
    EXPECT_EQ(t.parts.account.totals().k_down, c.down_k) << c.what;
    // The uploader is paid for every download, free files too.
    EXPECT_EQ(t.on_disk(2).user.credit, 12) << c.what;
    EXPECT_EQ(t.on_disk(2).user.down, 3) << c.what;
    EXPECT_EQ(t.on_disk(0), t.users[0]) << c.what;
  }
}

// An empty name or one that starts with a blank is turned away before USERS.DIL is searched;
// NOBODY is searched for and not found. In each case the caller still pays the price: 20 - 1 = 19.
TEST(DownloadBooking, UploaderPaidOnlyWhenKnown) {
  for (std::string up_name : {"", " ANN UPLOADER", "NOBODY"}) {
    Booking t;
    t.download(1, 2048, "FOO.ZIP [000] A file", up_name);
    EXPECT_EQ(t.on_disk(2), t.users[2]) << "'" << up_name << "'";
    EXPECT_EQ(t.on_disk(1).user.credit, 19);
  }
  Booking t;
  t.download(1, 2048, "FOO.ZIP [000] A file", "ann uploader");  // letter case ignored
  EXPECT_EQ(t.on_disk(2).user.credit, 12);
}

// door.user still says 20 here. The charge must start from the 25 on disk and give 22; starting
// from memory would give 17 and lose the other node's payment.
TEST(DownloadBooking, TheChargeReadsTheRecordAsItIsNow) {
  Booking t(0, 20);
  // Another node paid this caller 5 points after the visit began.
  t.users[1].user.credit = 25;
  t.write_users();
  t.download(3, 2048);
  EXPECT_EQ(t.on_disk(1).user.credit, 22);
}

TEST(DownloadBooking, ExemptTopUpReachesTheRecord) {
  Booking t(Start{.credit = 1, .exempt = 10});
  ASSERT_EQ(t.parts.account.record().credit, 3);  // as get_user leaves it in a download visit
  t.download(1, 2048);
  EXPECT_EQ(t.on_disk(1).user.credit, 2);  // topped up to 3, then charged 1
}

// An exempt caller with 1 point on record: get_user leaves 3 in memory when
// the visit comes to download, and 1 when it comes to upload.
TEST(DownloadBooking, ExemptTopUpIsBookedOnce) {
  struct Case {
    const char* what;
    int in_memory;
    std::vector<int> bookings;  // a price to download, or -1 for an upload
    int credit_after;
  } cases[] = {
      {"topped up once for the whole visit", 3, {1, 2}, 0},
      {"topped up once, a later download charged in full", 3, {1, 1, 1}, 0},
      {"an upload visit has no top-up", 1, {1}, 0},
      {"an upload carries the top-up", 3, {-1}, 3 + 4},
      {"after an upload, no second top-up", 3, {-1, 2}, 3 + 4 - 2},
  };
  for (const Case& c : cases) {
    Booking t(Start{.credit = 1, .exempt = 10, .upload_visit = c.in_memory == 1});
    ASSERT_EQ(t.parts.account.record().credit, c.in_memory) << c.what;
    for (int price : c.bookings) {
      if (price < 0) {
        t.upload("NEW.ZIP", 100);
      } else {
        t.download(price, 2048);
      }
    }
    EXPECT_EQ(t.on_disk(1).user.credit, c.credit_after) << c.what;
    EXPECT_EQ(t.parts.account.record().credit, c.credit_after) << c.what;
  }
}

// The top-up is booked once even when the record falls below 3 again
// because the same caller's visit on another node was charged meanwhile:
// the free first download leaves 3 in memory, and the second booking must
// not top the record up a second time.
TEST(DownloadBooking, ExemptTopUpIsNotBookedAgainAfterAnotherNodesCharge) {
  Booking t(Start{.credit = 1, .exempt = 10});
  ASSERT_EQ(t.parts.account.record().credit, 3);  // as get_user leaves it in a download visit
  t.download(0, 2048);
  ASSERT_EQ(t.on_disk(1).user.credit, 3);  // the top-up reached the record
  // The other node charges 2 points.
  t.users = decode_users(t.fs.get("USERS.DIL").value_or(""), 0);
  t.users[1].user.credit = 1;
  t.write_users();
  t.download(1, 2048);
  EXPECT_EQ(t.on_disk(1).user.credit, 0);
}

TEST(DownloadBooking, ExitInfoGetsTheDownloadFieldsOnly) {
  Booking t(Start{.drop = ExitInfo{.up_f = 7, .up_k = 70, .tmlimit = 90}});
  t.download(2, 4096);
  std::string x = t.fs.get("EXITINFO.BBS").value_or("");
  EXPECT_EQ(get_u16(x, 379), 1);   // files downloaded
  EXPECT_EQ(get_u16(x, 383), 4);   // kilobytes downloaded
  EXPECT_EQ(get_u16(x, 435), 90);  // time limit
  EXPECT_EQ(get_u16(x, 377), 0);   // the upload fields are not written
  EXPECT_EQ(get_u16(x, 381), 0);
}

TEST(DownloadBooking, UserTotalsWithDorInfo) {
  // K up, K down, files up, files down, as the record has them.
  Booking t(Start{.bbs_type = 1, .totals = user_totals{5, 10, 1, 2}});
  t.download(2, 4096);
  EXPECT_EQ(t.on_disk(1).totals, (user_totals{5, 14, 1, 3}));
  EXPECT_EQ(t.on_disk(1).user.credit, 18);
}

TEST(UploadBooking, TotalsCreditListingRecordAndLogs) {
  Booking t;
  t.upload("FOO.ZIP", 2500);
  EXPECT_EQ(t.parts.account.totals().f_up, 1);
  EXPECT_EQ(t.parts.account.totals().k_up, 2);
  EXPECT_EQ(t.on_disk(1).user.credit, 24);
  EXPECT_EQ(t.fs.get("C:\\UPLOAD\\FILES.BBS"), "FOO.ZIP [000] A fine new file\r\n");
  EXPECT_EQ(decode_file_recs(t.fs.get("C:\\UPLOAD\\FILES.DIL").value_or("")),
            (std::vector<file_rec>{{"FOO", "JOHN SMITH", 3}}));
  EXPECT_EQ(t.fs.get("UP.LOG"), "13-Feb-94 14:05  ZMODEM  JOHN SMITH  FOO.ZIP 2500 bytes\r\n");
  EXPECT_EQ(t.log(), "13-Feb-94 14:05  ZMODEM FOO.ZIP UPLOADED for 2500 bytes\r\n");
  EXPECT_NE(t.caller.sent().find("\n\rFOO.ZIP successfully received!  THANK YOU !!!\n\r"),
            std::string::npos);
  std::string x = t.fs.get("EXITINFO.BBS").value_or("");
  EXPECT_EQ(get_u16(x, 377), 1);
  EXPECT_EQ(get_u16(x, 381), 2);
  EXPECT_EQ(get_u16(x, 379), 0);  // the download fields are not written
}

TEST(UploadBooking, Kilobytes) {
  for (auto [size, k] : {std::pair<std::int64_t, int>{999, 1}, {1000, 1}, {2500, 2}, {0, 1}}) {
    Booking t;
    t.upload("FOO.ZIP", size);
    EXPECT_EQ(t.parts.account.totals().k_up, k) << size;
  }
}

TEST(UploadBooking, FileRecordNameIsCutAtTheDotAndAtEight) {
  struct Case {
    std::string file, fname;
  } cases[] = {
      {"README", "README"}, {"ABCDEFGHI.Z", "ABCDEFGH"}, {"foo.zip", "FOO"}, {"A.B.C", "A"}};
  for (const Case& c : cases) {
    Booking t;
    t.upload(c.file, 100);
    std::vector<file_rec> recs = decode_file_recs(t.fs.get("C:\\UPLOAD\\FILES.DIL").value_or(""));
    // Stops the case here when there is no record, since the next line indexes the vector.
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].fname, c.fname);
  }
}

// The 4 bytes of "junk" are overwritten: the write position is rounded down to a multiple of the
// record size, right after OLD. A plain append would start 4 bytes late and be decoded out of
// step.
TEST(UploadBooking, RecordOfADatabaseEndingInAPartRecordStartsOnItsBoundary) {
  Booking t;
  t.fs.put("C:\\UPLOAD\\FILES.DIL", encode(file_rec{"OLD", "X", 1}) + "junk");
  t.upload("NEW.ZIP", 100);
  EXPECT_EQ(decode_file_recs(t.fs.get("C:\\UPLOAD\\FILES.DIL").value_or("")),
            (std::vector<file_rec>{{"OLD", "X", 1}, {"NEW", "JOHN SMITH", 3}}));
}

TEST(UploadBooking, TimePayback) {
  // 36000 bytes at 2400 bit/s: 180 seconds, 3 minutes.
  for (auto [pay_time, added] : {std::pair{0, 0}, {1, 3}, {2, 6}}) {
    Booking t;
    t.configure([&](config_rec& config) { config.pay_time = static_cast<std::int16_t>(pay_time); });
    ASSERT_EQ(t.parts.account.time_limit(), 60);
    t.upload("FOO.ZIP", 36000);
    EXPECT_EQ(t.parts.account.time_limit(), 60 + added);
    EXPECT_EQ(get_u16(t.fs.get("EXITINFO.BBS").value_or(""), 435), 60 + added);
    std::string message = std::to_string(added) + " minutes have been added to your online time.";
    EXPECT_EQ(t.caller.sent().find(message) != std::string::npos, pay_time != 0) << pay_time;
  }
}

// 30 + 4 = 34, where the credit in memory would have given 24. The totals are raised before the
// caller's record is written, so this same booking already carries 1 file and 1K.
TEST(UploadBooking, RewardAddsToTheRecordAsItIsNow) {
  Booking t(1);
  t.users[1].user.credit = 30;  // paid by another node meanwhile
  t.write_users();
  t.upload("FOO.ZIP", 100);
  EXPECT_EQ(t.on_disk(1).user.credit, 34);
  EXPECT_EQ(t.on_disk(1).totals, (user_totals{1, 0, 1, 0}));
}

// A full disk: a booking whose record or listing line cannot be written is
// not announced and earns nothing, no file keeps part of a line or record,
// and the sysop is told.
TEST(UploadBooking, AFullDiskBooksNothingAndTellsTheSysop) {
  struct Case {
    const char* what;
    std::uint64_t room;
    bool booked;
    std::vector<file_rec> records;  // FILES.DIL afterwards
  } cases[] = {
      {"nothing fits", 0, false, {{"OLD", "X", 1}}},
      {"the record fits, its line does not", 51, false, {{"OLD", "X", 1}, {"", "JOHN SMITH", 3}}},
      {"room enough", 1000, true, {{"OLD", "X", 1}, {"FOO", "JOHN SMITH", 3}}},
  };
  for (const Case& c : cases) {
    Booking t;
    const std::vector<std::string>& alerts = t.parts.alerts;
    const std::string listing = "OLD.ZIP [000] An old file\r\n";
    t.fs.put("C:\\UPLOAD\\FILES.DIL", encode(file_rec{"OLD", "X", 1}));
    t.fs.put("C:\\UPLOAD\\FILES.BBS", listing);
    t.fs.set_write_room(c.room);
    t.upload("FOO.ZIP", 2500);
    EXPECT_EQ(decode_file_recs(t.fs.get("C:\\UPLOAD\\FILES.DIL").value_or("")), c.records)
        << c.what;
    EXPECT_EQ(t.fs.get("C:\\UPLOAD\\FILES.BBS"),
              listing + (c.booked ? "FOO.ZIP [000] A fine new file\r\n" : ""))
        << c.what;
    EXPECT_EQ(t.on_disk(1).user.credit, c.booked ? 24 : 20) << c.what;
    EXPECT_EQ(t.parts.account.totals().f_up, c.booked ? 1 : 0) << c.what;
    EXPECT_EQ(get_u16(t.fs.get("EXITINFO.BBS").value_or(""), 377), c.booked ? 1 : 0) << c.what;
    const std::string& sent = t.caller.sent();
    EXPECT_EQ(sent.find("successfully received") != std::string::npos, c.booked) << c.what;
    EXPECT_EQ(
        sent.find("FOO.ZIP cannot be listed now; no points are given for it.") != std::string::npos,
        !c.booked)
        << c.what;
    if (c.booked) {
      EXPECT_TRUE(alerts.empty()) << c.what;
      continue;
    }
    ASSERT_FALSE(alerts.empty()) << c.what;
    EXPECT_EQ(alerts[0], std::string("FOO.ZIP not booked: C:\\UPLOAD\\") +
                             (c.room == 0 ? "FILES.DIL" : "FILES.BBS") +
                             " cannot be written (the disk is full)")
        << c.what;
    // The log line saying so does not fit either: told, and not torn.
    EXPECT_EQ(t.fs.get("SYSTEM.LOG").value_or(""), "") << c.what;
    EXPECT_EQ(
        alerts.back().rfind("SYSTEM.LOG cannot be written (the disk is full); the line was: ", 0),
        0u)
        << c.what;
  }
}

// A drive mounted read-only is named as such, not taken for a full disk.
TEST(UploadBooking, AReadOnlyDriveIsToldAsSuch) {
  Booking t;
  const std::vector<std::string>& alerts = t.parts.alerts;
  const std::string records = encode(file_rec{"OLD", "X", 1});
  t.fs.put("C:\\UPLOAD\\FILES.DIL", records);
  t.fs.put("C:\\UPLOAD\\FILES.BBS", "OLD.ZIP [000] An old file\r\n");
  t.fs.open_read_only("C:\\UPLOAD\\FILES.DIL");
  t.fs.refuse_open("SYSTEM.LOG", OpenMode::append, FileFault::read_only);
  t.upload("FOO.ZIP", 2500);
  EXPECT_EQ(t.fs.get("C:\\UPLOAD\\FILES.DIL"), records);
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts[0],
            "FOO.ZIP not booked: C:\\UPLOAD\\FILES.DIL cannot be written (the drive is read-only)");
  EXPECT_EQ(alerts.back().rfind(
                "SYSTEM.LOG cannot be written (the drive is read-only); the line was: ", 0),
            0u);
}

TEST(DownloadBooking, AFullDiskStillBooksTheDownloadAndTellsOfTheLogLines) {
  Booking t;
  const std::vector<std::string>& alerts = t.parts.alerts;
  t.fs.put("DOWN.LOG", "");
  t.fs.set_write_room(0);
  t.download(5, 2048);
  // The counter and the records change in place, which takes no room.
  EXPECT_NE(t.listing().find("FOO.ZIP [001] A file"), std::string::npos);
  EXPECT_EQ(t.on_disk(1).user.credit, 15);
  EXPECT_EQ(t.fs.get("DOWN.LOG"), "");
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0],
            "DOWN.LOG cannot be written (the disk is full); the line was: "
            "13-Feb-94 14:05  ZMODEM  JOHN SMITH  FOO.ZIP 2048 bytes");
  EXPECT_EQ(alerts[1],
            "SYSTEM.LOG cannot be written (the disk is full); the line was: "
            "13-Feb-94 14:05  ZMODEM FOO.ZIP DOWNLOADED for 2048 bytes");
}

// The description entry, with the caller's keys on the line: a caller on
// COM1 at 2400 bit/s without colour, who logged on at 14:05 with an hour to
// go.
struct Describing : PartsOnFakes {
  Describing() {
    configure([](config_rec& config) { config.port = 1; });
    ExitInfo info = at_1405();
    info.ansi = false;
    const drop_caller from = read_exitinfo(exitinfo_bytes(info));
    parts.account.take_caller(from);
    parts.time.log_on(from.logon_hour, from.logon_min, from.tmlimit);
    on_the_line();
  }
  std::string describe(std::string keys) {
    caller.push_input(keys);
    caller.clear_sent();
    EXPECT_FALSE(ends_visit([&] { text = parts.bookkeeping.description(); }));
    return caller.sent();
  }
  std::string text;  // what get_description returned
};

TEST(Description, PromptAndRuler) {
  Describing t;
  std::string sent = t.describe("Hello there\r");
  std::string ruler = "\n\r" + std::string(20, ' ') + "Enter up to 4 lines.  <CR> ends.\n\r" +
                      "\n\r   Description? " + std::string(40, '-') + "<\n\r" +
                      std::string(16, ' ');
  EXPECT_EQ(sent, ruler + "Hello there\r");
  EXPECT_EQ(t.text, "Hello there");
  EXPECT_EQ(t.text.size(), 11u);
}

TEST(Description, WrapsOnTheScreenOnly) {
  Describing t;
  // The 31st character is a blank; the 40th key moves the 9 after it.
  std::string first = std::string(30, 'a') + " " + "bcdefghi";
  std::string keys = first + "j" + "klm\r";
  std::string sent = t.describe(keys);
  std::string erase;
  for (int i = 0; i < 10; ++i) erase += "\b \b";
  std::size_t at = sent.find(first + "j");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(sent.substr(at + 40), erase + "\n\r" + std::string(16, ' ') + "bcdefghij" + "klm\r");
  EXPECT_EQ(t.text, first + "jklm");  // still one line
}

TEST(Description, WrapWithoutABlankKeepsAllButTheFirstCharacter) {
  Describing t;
  std::string line(40, 'x');
  std::string sent = t.describe(line + "\r");
  std::string erase;
  for (int i = 0; i < 40; ++i) erase += "\b \b";
  EXPECT_NE(sent.find(line + erase + "\n\r" + std::string(16, ' ') + std::string(39, 'x') + "\r"),
            std::string::npos);
  EXPECT_EQ(t.text, line);
}

TEST(Description, Backspaces) {
  struct Case {
    std::string keys, stored;
  } cases[] = {
      {"abc\b\bd\r", "ad"},
      {"\b\b\bab\r", "ab"},  // nothing to erase at the start
      // After the wrap only the 9 characters of the new screen line can go.
      {std::string(30, 'a') + " bcdefghij" + std::string(12, '\b') + "z\r",
       std::string(30, 'a') + " z"},
      {"ab\x7f\x7f"
       "cd\r",
       "cd"},  // DEL, which today's Backspace key sends
  };
  for (const Case& c : cases) {
    Describing t;
    t.describe(c.keys);
    EXPECT_EQ(t.text, c.stored) << c.keys;
  }
}

// Control keys other than the editing keys reach neither the listing nor
// the screen, and a NUL no longer cuts the description (or its length).
TEST(Description, ControlKeysAreNotStored) {
  struct Case {
    const char* what;
    std::string keys, stored;
  } cases[] = {
      {"a NUL", std::string("ab\0cd\r", 6), "abcd"},
      {"a NUL in a description of 20 characters", std::string("0123456789\0abcdefghij\r", 22),
       "0123456789abcdefghij"},
      {"an ESC sequence's ESC", "\x1b]0;pwned\a Red \x1b[31mtext\r", "]0;pwned Red text"},
      {"BEL", "ding\a\a\adong\r", "dingdong"},
      {"^Z", "before\x1a after\r", "before after"},
      {"tab, form feed, ^C, ^\\ and ^]",
       "a\tb\fc\x03"
       "d\x1c\x1d"
       "e\r",
       "abcde"},
  };
  for (const Case& c : cases) {
    Describing t;
    std::string sent = t.describe(c.keys);
    EXPECT_EQ(t.text, c.stored) << c.what;
    EXPECT_EQ(t.text.size(), c.stored.size()) << c.what;
    // Only what was stored is echoed, then the line end.
    EXPECT_EQ(sent.substr(sent.size() - c.stored.size() - 1), c.stored + "\r") << c.what;
    for (char control : std::string("\0\x1b\a\x1a\t\f\x03", 7))
      EXPECT_EQ(sent.find(control, sent.find("<\n\r")), std::string::npos) << c.what;
  }
}

TEST(Description, EndsAfter160Keys) {
  Describing t;
  t.describe(std::string(200, 'q'));
  EXPECT_EQ(t.text.size(), 159u);
  EXPECT_EQ(t.text, std::string(159, 'q'));
}

}  // namespace
}  // namespace vk::testing
