// The lrzsz report parser over what sz and rz 0.12.21 really wrote (the
// fixtures, captured with -vv over a socketpair, one side killed or refusing
// where the name says), and over texts of theirs too rare to capture.
#include "dszlog/lrzsz_report.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_dir.h"

namespace vk {
namespace {

using Side = LrzszReport::Side;
using Outcome = FileFate::Outcome;

std::string fixture(const std::string& name) {
  const std::string path = std::string(VK_DSZLOG_FIXTURES) + "/" + name;
  EXPECT_TRUE(std::ifstream(path)) << name;
  return read_file(path);
}

// The fates of a report fed in pieces of `step` bytes (0: whole).
std::vector<FileFate> fates(Side side, std::string_view text, std::size_t step = 0) {
  LrzszReport report(side);
  std::vector<FileFate> out;
  if (step == 0) step = text.size() + 1;
  for (std::size_t i = 0; i < text.size(); i += step) {
    report.feed(text.substr(i, step));
    for (FileFate& f : report.take()) out.push_back(std::move(f));
  }
  report.finish();
  for (FileFate& f : report.take()) out.push_back(std::move(f));
  return out;
}

struct Fate {
  Outcome outcome;
  std::string name;
  std::uint64_t bytes = 0;  // checked for files sent whole
};

struct Case {
  const char* what;  // a fixture's name, or a text of the table itself
  Side side;
  std::vector<Fate> expected;
  std::string text = {};  // empty: the fixture's
};

void check(const Case& c) {
  std::string text = c.text.empty() ? fixture(c.what) : c.text;
  std::vector<FileFate> got = fates(c.side, text);
  ASSERT_EQ(got.size(), c.expected.size()) << c.what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].outcome, c.expected[i].outcome) << c.what << " " << i;
    EXPECT_EQ(got[i].name, c.expected[i].name) << c.what << " " << i;
    if (c.side == Side::send && c.expected[i].outcome == Outcome::done) {
      EXPECT_EQ(got[i].bytes, c.expected[i].bytes) << c.what << " " << i;
      EXPECT_GT(got[i].cps, 0u) << c.what << " " << i;
    }
  }
  // Whatever pieces the text comes in, the fates are the same.
  for (std::size_t step : {1, 7, 100})
    EXPECT_EQ(fates(c.side, text, step), got) << c.what << " " << step;
}

constexpr Outcome done = Outcome::done, failed = Outcome::failed, skipped = Outcome::skipped;

TEST(LrzszReport, WhatRealRunsReported) {
  const Case cases[] = {
      {"sz_one.txt", Side::send, {{done, "one.zip", 5000}}},
      {"sz_three.txt",
       Side::send,
       {{done, "one.zip", 5000}, {done, "two.zip", 300000}, {done, "three.zip", 3000}}},
      {"sz_missing_and_directory.txt",
       Side::send,
       {{done, "one.zip", 5000},
        {failed, "gone.zip"},
        {failed, "adir"},
        {done, "three.zip", 3000}}},
      {"sz_receiver_protects.txt", Side::send, {{skipped, "one.zip"}, {done, "three.zip", 3000}}},
      {"sz_receiver_killed.txt", Side::send, {{done, "one.zip", 5000}, {failed, "two.zip"}}},
      {"sz_receiver_cancels.txt", Side::send, {{done, "one.zip", 5000}, {failed, "two.zip"}}},
      {"sz_terminated.txt", Side::send, {{done, "one.zip", 5000}, {failed, "two.zip"}}},
      {"sz_one_vvv.txt", Side::send, {{done, "one.zip", 5000}}},
      {"rz_one.txt", Side::receive, {{done, "one.zip"}}},
      {"rz_three.txt", Side::receive, {{done, "one.zip"}, {done, "two.zip"}, {done, "three.zip"}}},
      {"rz_protects.txt", Side::receive, {{skipped, "one.zip"}, {done, "three.zip"}}},
      {"rz_killed.txt", Side::receive, {{done, "one.zip"}, {failed, "two.zip"}}},
      {"rz_terminated.txt", Side::receive, {{done, "one.zip"}, {failed, "two.zip"}}},
      {"rz_sender_cancels.txt", Side::receive, {{done, "one.zip"}, {failed, "two.zip"}}},
      {"rz_sender_killed.txt", Side::receive, {{done, "one.zip"}, {failed, "two.zip"}}},
      {"rz_security_violation.txt", Side::receive, {{failed, "../b/evil.zip"}}},
      {"rz_one_vvv.txt", Side::receive, {{done, "one.zip"}}},
  };
  for (const Case& c : cases) check(c);
}

TEST(LrzszReport, OtherTextsAndReportsCutShort) {
  const Case cases[] = {
      // Sent by its whole path, a file is named by it when refused.
      {"sz: refused, by path",
       Side::send,
       {{done, "a.zip", 3000}, {skipped, "/srv/files/c.zip"}},
       "Sending: a.zip\n\rBytes Sent:   3000   BPS:3239678   \nSending: c.zip\n"
       "sz: skipped: /srv/files/c.zip\n\r\nTransfer incomplete\n"},
      {"sz: restricted",
       Side::send,
       {{failed, "/etc/passwd"}},
       "sz: security violation: not allowed to upload from /etc/passwd\n"},
      {"sz: too slow",
       Side::send,
       {{failed, "a.zip"}},
       "Sending: a.zip\n\rBytes Sent:   1024/  90000   BPS:300      ETA 04:56  "
       "zsendfdata: bps rate 300 below min 2400\n"},
      {"rz: skips of its own",
       Side::receive,
       {{done, "a.zip"}, {skipped, "b.zip"}, {skipped, "c: d.zip"}, {skipped, "e.zip"}},
       "Receiving: a.zip\nskipping b.zip: newer file exists\nskipping c: d.zip: longer+newer file "
       "exists\n"
       "file name too long, skipped: e.zip\n\r\nTransfer complete\n"},
      // Without its last report a file has not gone, whatever came before.
      {"sz: no last count",
       Side::send,
       {{failed, "a.zip"}},
       "Sending: a.zip\n\rBytes Sent:   1024/  90000   BPS:300      ETA 04:56  "},
      {"sz: next file, no count",
       Side::send,
       {{failed, "a.zip"}, {done, "b.zip", 7}},
       "Sending: a.zip\nSending: b.zip\n\rBytes Sent:      7   BPS:70  \n"},
      {"sz: complete, file open",
       Side::send,
       {{failed, "a.zip"}},
       "Sending: a.zip\n\r\nTransfer complete\n"},
      {"rz: no end",
       Side::receive,
       {{failed, "a.zip"}},
       "rz waiting to receive.\rReceiving: a.zip\n"},
      {"rz: incomplete",
       Side::receive,
       {{failed, "a.zip"}},
       "Receiving: a.zip\n\r\nTransfer incomplete\n"},
      // A name is the rest of its piece, whatever it holds; counts and
      // texts of the other side say nothing.
      {"sz: name like a report",
       Side::send,
       {{failed, "Bytes Sent: 5   BPS:9"}},
       "Sending: Bytes Sent: 5   BPS:9\nBytes received:    5/    5   BPS:9\nTransfer complete\n"},
      {"rz: sz's texts", Side::receive, {}, "Sending: a.zip\n\rBytes Sent:      7   BPS:70  \n"},
      {"nothing known", Side::send, {}, "hello\r\nBytes Sent:      7   BPS:70\n"},
      {"a file without a name", Side::send, {}, "Sending: \n\rBytes Sent:      7   BPS:70\n"},
      {"a count without a number",
       Side::send,
       {{failed, "a.zip"}},
       "Sending: a.zip\nBytes Sent:   BPS:70\n"},
  };
  for (const Case& c : cases) check(c);
}

TEST(LrzszReport, RetriesAreCountedAndVeryLongPiecesTakenInParts) {
  std::string text = "Sending: a.zip\nRetry 0: Got ZCAN\nRetry 0: TIMEOUT\n" +
                     std::string(10000, 'x') + "\rBytes Sent:   2048   BPS:512\n";
  std::vector<FileFate> got = fates(Side::send, text);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (FileFate{done, "a.zip", 2048, 512, 2}));
  EXPECT_EQ(fates(Side::send, text, 3), got);
}

}  // namespace
}  // namespace vk
