// Files of any length and content through VESKSET, VESKUSER and CNTPREP:
// random texts and records, heavy in the bytes the rules look at. Nothing
// may crash or read out of bounds (the tests run under ASan and UBSan), and
// no record or listing byte that matters may be lost.
#include <gtest/gtest.h>

#include <random>

#include "formats/file_rec.h"
#include "formats/files_bbs.h"
#include "formats/lines.h"
#include "formats/user_rec.h"
#include "platform/mem_console.h"
#include "platform/mem_files.h"
#include "utilities/cntprep.h"
#include "utilities/veskset.h"
#include "utilities/veskuser.h"

namespace vk {
namespace {

class Junk {
 public:
  explicit Junk(unsigned seed) : rng_(seed) {}
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  // Text made mostly of the characters the line rules care about.
  std::string text(int max_length) {
    static const std::string alphabet =
        "  \r\n\n[]..|?*\0\x1A"
        "AB0123456789ab\xE4";
    std::string out;
    for (int n = below(max_length + 1); n > 0; --n) {
      out += below(8) == 0 ? static_cast<char>(below(256)) : alphabet[below(alphabet.size())];
    }
    return out;
  }
  // A FILES.BBS-like listing: entries, continuations, odd lines.
  std::string listing(int lines) {
    std::string out;
    for (int i = 0; i < lines; ++i) {
      switch (below(6)) {
        case 0:
          out += "  " + text(20) + "\r\n";
          break;
        case 1:
          out += name() + " " + text(30) + "\r\n";
          break;
        case 2:
          out += name() + " [" + text(3) + "] " + text(10) + "\n";
          break;
        case 3:
          out += text(400);
          break;
        default:
          out += name() + "   " + text(40) + (below(2) ? "\r\n" : "");
          break;
      }
    }
    return out;
  }
  std::string name() {
    static const char* names[] = {"FOO", "foo", "BAR", "LONGFILENAME", "A[B", "X", "*", "F?O", ""};
    return std::string(names[below(9)]) + (below(3) ? ".ZIP" : below(2) ? "." : "");
  }

 private:
  std::mt19937 rng_;
};

// Non-blank bytes of `a` appear in `b` in the same order.
bool keeps_every_non_blank(std::string_view a, std::string_view b) {
  std::size_t j = 0;
  for (char c : a) {
    if (c == ' ') continue;
    while (j < b.size() && b[j] != c) ++j;
    if (j == b.size()) return false;
    ++j;
  }
  return true;
}

TEST(BadInput, CntprepLosesNoTextAndIsStable) {
  for (unsigned seed = 0; seed < 400; ++seed) {
    Junk junk(seed);
    const std::string listing = seed % 2 ? junk.listing(12) : junk.text(600);
    const std::string out = add_counters(listing);
    SCOPED_TRACE(seed);
    EXPECT_TRUE(keeps_every_non_blank(listing, out));
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'),
              std::count(listing.begin(), listing.end(), '\n'));
    EXPECT_EQ(add_counters(out), out);
    // The listing comes out as its lines would, each given its counter on its
    // own, with what follows a ^Z as it stood.
    const std::size_t eof = std::min(listing.find('\x1A'), listing.size());
    std::string by_line;
    for (const line_view& l : split_line_views(std::string_view(listing).substr(0, eof)))
      by_line += add_counter(l.text);
    EXPECT_EQ(out, by_line + listing.substr(eof));
    // Before any ^Z, every entry whose name holds no '[' now has a counter.
    std::string_view head(out);
    head = head.substr(0, head.find('\x1A'));
    for (const line_view& l : split_line_views(head)) {
      if (is_entry(l.text) && entry_name(l.text).find('[') == std::string::npos) {
        EXPECT_TRUE(counter_at(l.text).has_value()) << l.text;
      }
    }
  }
}

TEST(BadInput, VesksetKeepsEveryRecordAndAddsOnlyProperOnes) {
  for (unsigned seed = 0; seed < 200; ++seed) {
    Junk junk(seed);
    MemFileSystem fs;
    MemConsole con;
    FakeClock clock;
    std::string control = junk.text(120) + "\r\nC:\\A\r\nC:\\A |T\r\n" + junk.text(80) + "\r\n";
    fs.put("C:\\DF.CTL", control);
    fs.put("C:\\A\\FILES.BBS", junk.listing(10));
    const std::string old = junk.text(200);
    fs.put("C:\\A\\FILES.DIL", old);
    for (int i = 0; i < 3; ++i) fs.put("C:\\A\\" + junk.name(), "");
    SCOPED_TRACE(seed);
    EXPECT_EQ(Veskset(fs, con, clock).main({}), 0);
    const std::string now = fs.get("C:\\A\\FILES.DIL").value_or("");
    const std::size_t whole = old.size() - old.size() % file_rec_size;
    ASSERT_GE(now.size(), whole);
    EXPECT_EQ(now.substr(0, whole), old.substr(0, whole));
    // Unchanged, or whole records after the old whole ones.
    if (now != old) {
      EXPECT_EQ((now.size() - whole) % file_rec_size, 0u);
    }
    for (const file_rec& r : decode_file_recs(now.substr(whole))) {
      EXPECT_FALSE(r.fname.empty());
      EXPECT_LE(r.fname.size(), 8u);
      EXPECT_EQ(r.up_name, "");
      EXPECT_EQ(r.point, 1);
    }
    EXPECT_EQ(Veskset(fs, con, clock).main({}), 0);
    EXPECT_EQ(fs.get("C:\\A\\FILES.DIL"), now);
  }
}

TEST(BadInput, VeskuserTakesEveryWholeRecordWithinItsFields) {
  for (unsigned seed = 0; seed < 100; ++seed) {
    Junk junk(seed);
    std::string bbs;
    for (int n = junk.below(2000); n > 0; --n) bbs += static_cast<char>(junk.below(256));
    MemFileSystem fs;
    MemConsole con;
    FakeClock clock;
    fs.put("C:\\USERS.BBS", bbs);
    SCOPED_TRACE(seed);
    EXPECT_EQ(Veskuser(fs, con, clock).main(), 0);
    std::vector<user_entry> users = decode_users(fs.get("C:\\USERS.DIL").value_or(""), 0);
    EXPECT_EQ(users.size(), bbs.size() / 158);
    for (const user_entry& u : users) {
      EXPECT_LE(u.user.name.size(), 35u);
      EXPECT_GE(u.user.credit, 0);
      EXPECT_EQ(u.user.down, 0);
    }
  }
}

}  // namespace
}  // namespace vk
