#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <random>
#include <set>

#include "formats/text.h"
#include "platform/drives.h"
#include "platform/host_files.h"
#include "testing/fault_files.h"
#include "testing/replaced_while_held.h"
#include "testing/temp_dir.h"
#include "veskedit/veskedit_fixture.h"

namespace vk {
namespace {

// The purge as the old program did it, literally: DIL.BAK a copy of the
// whole records; every record in turn compared with every record after it,
// each read from the file when its turn comes; then every record whose
// name is not empty copied to FILES.DIL.
Purged pairwise_reference(std::string_view dil) {
  std::string bak(dil.substr(0, dil.size() / file_rec_size * file_rec_size));
  const std::size_t count = bak.size() / file_rec_size;
  // A record's name and whether it names an uploader, read from DIL.BAK.
  auto name = [&](std::size_t r) {
    return raw_fname(std::string_view(bak).substr(r * file_rec_size));
  };
  auto uploader = [&](std::size_t r) { return bak[r * file_rec_size + 9] != '\0'; };
  for (std::size_t t = 0; t < count; ++t) {
    for (std::size_t s = t + 1; s < count; ++s) {
      const std::string_view dfile = name(t), dfile1 = name(s);
      if (dfile.empty() || dfile1.empty() || !iequals(dfile, dfile1)) continue;
      if (!uploader(t) && uploader(s))
        bak[t * file_rec_size] = '\0';
      else
        bak[s * file_rec_size] = '\0';
    }
  }
  Purged out{bak, ""};
  for (std::size_t r = 0; r < count; ++r)
    if (bak[r * file_rec_size] != '\0') out.kept += bak.substr(r * file_rec_size, file_rec_size);
  return out;
}

// The inode `path` under `root` names; 0 when it names nothing.
ino_t inode_of(const std::filesystem::path& root, const char* path) {
  struct stat st {};
  return ::stat((root / path).c_str(), &st) == 0 ? st.st_ino : 0;
}

// VESKEDIT run in `root` on the host, the purge chosen from its menu and
// then left with Q.
void purge_on_the_host(const std::filesystem::path& root) {
  HostFileSystem fs{DriveMap{}};
  ASSERT_TRUE(fs.change_directory(root.string()));
  ActingConsole con;
  FakeClock clock;
  con.push_keys("3Q");
  EXPECT_EQ(Veskedit(con, fs, clock).run(), 0);
}

std::string records(const std::vector<file_rec>& recs) {
  std::string out;
  for (const file_rec& r : recs) out += encode(r);
  return out;
}

// `count` records named from a pool of `names`, one in four with an uploader.
std::string repeating_dil(std::mt19937& rng, int count, unsigned names) {
  std::string dil;
  for (int i = 0; i < count; ++i)
    dil += encode(file_rec{"F" + std::to_string(rng() % names), rng() % 4 ? "" : "U", 1});
  return dil;
}

std::string marked(std::string record) {
  record[0] = '\0';
  return record;
}

TEST(Purge, TheEdgeCases) {
  const std::string foo = encode(file_rec{"FOO", "", 1}), foo_a = encode(file_rec{"FOO", "A", 2}),
                    foo_b = encode(file_rec{"foo", "B", 3}),
                    bar_a = encode(file_rec{"BAR", "A", 1}), bar = encode(file_rec{"BAR", "", 5}),
                    baz1 = encode(file_rec{"BAZ", "", 1}), baz2 = encode(file_rec{"BAZ", "", 2}),
                    baz3 = encode(file_rec{"baz", "", 3}), one = encode(file_rec{"ONE", "X", 1}),
                    two = encode(file_rec{"TWO", "", 0}),
                    gone = marked(encode(file_rec{"GONE", "Y", 4}));
  // Names of all nine bytes, and one of eight that begins as they do.
  auto raw = [](const char* name, const char* uploader) {
    std::string record = encode(file_rec{"X", uploader, 1});
    return record.replace(0, 9, std::string_view(name, 9));
  };
  const std::string eight = raw("NINEBYTE\0", ""), nine_a = raw("NINEBYTES", "A"),
                    nine = raw("ninebytes", ""), ninex = raw("NINEBYTEX", ""),
                    nine_b = raw("NINEBYTES", "B");
  struct Case {
    std::string what, dil, kept, backup;
  };
  const Case cases[] = {
      {"the first naming an uploader stays", foo + foo_a + foo_b, foo_a,
       marked(foo) + foo_a + marked(foo_b)},
      {"an uploader first stays", bar_a + bar, bar_a, bar_a + marked(bar)},
      {"none names an uploader: the first", baz1 + baz2 + baz3, baz1,
       baz1 + marked(baz2) + marked(baz3)},
      {"no duplicates: the same bytes", one + two, one + two, one + two},
      {"a part-record at the end is dropped", one + two + "PARTIAL", one + two, one + two},
      {"deleted records go", one + gone + two, one + two, one + gone + two},
      {"a deleted record is no duplicate", gone + marked(encode(file_rec{"GONE", "", 1})) + one,
       one, gone + marked(encode(file_rec{"GONE", "", 1})) + one},
      {"the ninth byte counts", eight + nine + nine_a + ninex + nine_b, eight + nine_a + ninex,
       eight + marked(nine) + nine_a + ninex + marked(nine_b)},
      {"empty", "", "", ""},
      {"shorter than a record", "FOO", "", ""},
  };
  for (const Case& c : cases) {
    const Purged p = purge_records(c.dil);
    EXPECT_EQ(p.kept, c.kept) << c.what;
    EXPECT_EQ(p.backup, c.backup) << c.what;
    const Purged r = pairwise_reference(c.dil);
    EXPECT_EQ(r.kept, c.kept) << c.what << " (reference)";
    EXPECT_EQ(r.backup, c.backup) << c.what << " (reference)";
  }
}

// Databases with many duplicate groups: names from a small pool in mixed
// case, uploaders now and then, deleted records, bytes after the names'
// terminators, names of all nine bytes, a part-record at the end; the last
// one large enough for the names to be spread over several partitions.
TEST(Purge, GivesWhatThePairwiseRuleGivesOnGeneratedDatabases) {
  std::mt19937 rng(12);
  for (int round = 0; round < 61; ++round) {
    const bool large = round >= 60;
    const int pool = large ? 1000 : 1 + static_cast<int>(rng() % 40);
    const int count = large ? 2600 : static_cast<int>(rng() % 400);
    std::string dil;
    for (int i = 0; i < count; ++i) {
      std::string name = "N" + std::to_string(rng() % pool);
      if (rng() % 3 == 0) name = to_upper(name);
      if (rng() % 4 == 0) name[0] = 'n';
      std::string rec = encode(file_rec{name, rng() % 3 == 0 ? "UP" + std::to_string(i) : "",
                                        static_cast<std::int16_t>(i)});
      if (rng() % 10 == 0) rec[0] = '\0';
      if (rng() % 8 == 0) rec[8] = '#';  // after the terminator
      if (rng() % 50 == 0) rec.replace(0, 9, "NINEBYTES");
      if (large && rng() % 20 == 0)
        rec.replace(0, 9, "NINEBYTE" + std::string(1, "SsX"[rng() % 3]));
      if (rng() % 5 == 0 && rec[9] == '\0') rec[20] = 'x';  // no uploader, bytes after
      dil += rec;
    }
    dil += std::string(rng() % file_rec_size, 'z');
    const Purged ours = purge_records(dil), reference = pairwise_reference(dil);
    ASSERT_EQ(ours.kept, reference.kept) << "round " << round;
    ASSERT_EQ(ours.backup, reference.backup) << "round " << round;
  }
}

using PurgeProgram = VeskeditTest;

TEST_F(PurgeProgram, EveryDirectoryOfTheControlFileIsPurged) {
  door_directory(0, "C:\\A\r\nC:\\MISSING\r\nC:\\EMPTY\r\nC:\\B\r\nC:\\C\r\n");
  std::mt19937 rng(3);
  std::map<std::string, std::string> dils;
  for (const char* d : {"C:\\A\\FILES.DIL", "C:\\B\\FILES.DIL", "C:\\C\\FILES.DIL"}) {
    dils[d] = repeating_dil(rng, 300, 60);
    fs.put(d, dils[d]);
  }
  fs.make_directory("C:\\EMPTY");
  fs.put("C:\\A\\FILES.BBS", "FOO.ZIP\r\n");
  fs.refuse_replace("C:\\C\\DIL.BAK");
  EXPECT_EQ(run("3 Q"), 0);
  for (const char* d : {"C:\\A", "C:\\B"}) {
    const Purged expected = pairwise_reference(dils[std::string(d) + "\\FILES.DIL"]);
    EXPECT_EQ(*fs.get(std::string(d) + "\\FILES.DIL"), expected.kept) << d;
    EXPECT_EQ(*fs.get(std::string(d) + "\\DIL.BAK"), expected.backup) << d;
  }
  // DIL.BAK could not be written: FILES.DIL is left as it was, and so said.
  EXPECT_EQ(*fs.get("C:\\C\\FILES.DIL"), dils["C:\\C\\FILES.DIL"]);
  EXPECT_TRUE(con.transcript().find("C:\\C\\DIL.BAK cannot be written") != std::string::npos);
  EXPECT_FALSE(fs.exists("C:\\EMPTY\\DIL.BAK"));
  EXPECT_EQ(*fs.get("C:\\A\\FILES.BBS"), "FOO.ZIP\r\n");
  // The menu came back after the message, and took the Q.
  ASSERT_FALSE(con.reads.empty());
  EXPECT_EQ(con.reads.back().byte, 'Q');
  EXPECT_EQ(at_read(con.reads.size() - 1, 26, 1, 23), "VESKALIN Utility Editor");
}

TEST_F(PurgeProgram, AFilesDilThatCannotBeRewrittenIsLeftAsItWas) {
  door_directory(0, "C:\\A\r\n");
  const std::string dil = records({{"FOO", "", 1}, {"FOO", "A", 2}});
  fs.put("C:\\A\\FILES.DIL", dil);
  fs.refuse_replace("C:\\A\\FILES.DIL", FileFault::full);
  EXPECT_EQ(run("3 Q"), 0);
  // Nothing is marked: DIL.BAK is the database as it is.
  EXPECT_EQ(*fs.get("C:\\A\\FILES.DIL"), dil);
  EXPECT_EQ(*fs.get("C:\\A\\DIL.BAK"), dil);
  // Over two lines of the screen.
  const std::string said =
      "C:\\A\\FILES.DIL cannot be rewritten (the disk is full); DIL.BAK is a copy of it";
  EXPECT_NE(con.transcript().find(said.substr(0, 76)), std::string::npos);
  EXPECT_NE(con.transcript().find(said.substr(76)), std::string::npos);
}

TEST_F(PurgeProgram, ADiskTooFullForTheBackUpLeavesEverythingAsItWas) {
  door_directory(0, "C:\\A\r\n");
  const std::string dil = records({{"FOO", "", 1}, {"FOO", "A", 2}, {"BAR", "", 3}});
  fs.put("C:\\A\\FILES.DIL", dil);
  fs.put("C:\\A\\DIL.BAK", "an older back-up");
  fs.set_write_room(2 * file_rec_size);
  EXPECT_EQ(run("3 Q"), 0);
  EXPECT_EQ(*fs.get("C:\\A\\FILES.DIL"), dil);
  EXPECT_EQ(*fs.get("C:\\A\\DIL.BAK"), "an older back-up");
  EXPECT_NE(con.transcript().find("C:\\A\\DIL.BAK cannot be written (the disk is full)"),
            std::string::npos);
}

// On the host the old FILES.DIL itself becomes DIL.BAK, its removed records
// then marked in place, so its bytes are neither copied nor freed; one that
// has another name too is copied instead, and that name keeps its bytes; an
// older DIL.BAK is replaced; a part-record at the end leaves both files.
TEST(PurgeOnTheHost, DilBakIsTheOldFileMarked) {
  TempDir tmp;
  const std::filesystem::path root = tmp.path();
  write_file(root / "VESKALIN.CFG", encode(config_rec{}));
  write_file(root / "DF.CTL", "A\r\nB\r\nC\r\n");
  std::mt19937 rng(5);
  std::map<std::string, std::string> dils;
  for (const char* d : {"A", "B", "C"}) {
    std::string dil = repeating_dil(rng, 1400, 460);  // marked over two parts
    if (std::string(d) == "C") dil += "PART-RECORD";
    dils[d] = dil;
    write_file(root / d / "FILES.DIL", dil);
  }
  write_file(root / "A" / "DIL.BAK", "an older back-up");
  std::filesystem::create_hard_link(root / "B" / "FILES.DIL", root / "B" / "ARCHIVE.DIL");
  const ino_t old_a = inode_of(root, "A/FILES.DIL");

  purge_on_the_host(root);
  for (const char* d : {"A", "B", "C"}) {
    const Purged expected = pairwise_reference(dils[d]);
    EXPECT_EQ(read_file(root / d / "FILES.DIL"), expected.kept) << d;
    EXPECT_EQ(read_file(root / d / "DIL.BAK"), expected.backup) << d;
  }
  EXPECT_EQ(inode_of(root, "A/DIL.BAK"), old_a);
  EXPECT_EQ(read_file(root / "B" / "ARCHIVE.DIL"), dils["B"]);
}

// Where nothing goes, DIL.BAK is FILES.DIL's copy: one that holds those
// bytes already, as a file of its own, is left as it is (a purge run again
// writes nothing there); one that differs by a byte, is a second name of
// another file or is missing is made anew, and the other file keeps its
// bytes.
TEST(PurgeOnTheHost, ABackUpThatIsTheCopyAlreadyIsLeftAsItIs) {
  TempDir tmp;
  const std::filesystem::path root = tmp.path();
  write_file(root / "VESKALIN.CFG", encode(config_rec{}));
  write_file(root / "DF.CTL", "SAME\r\nBYTE\r\nLINKED\r\nNONE\r\n");
  std::string dil;
  for (int i = 0; i < 1500; ++i) dil += encode(file_rec{"F" + std::to_string(i), "", 1});
  for (const char* d : {"SAME", "BYTE", "LINKED", "NONE"}) write_file(root / d / "FILES.DIL", dil);
  write_file(root / "SAME" / "DIL.BAK", dil);
  std::string other = dil;
  other[70'000] ^= 1;
  write_file(root / "BYTE" / "DIL.BAK", other);
  write_file(root / "LINKED" / "ARCHIVE.DIL", dil);
  std::filesystem::create_hard_link(root / "LINKED" / "ARCHIVE.DIL", root / "LINKED" / "DIL.BAK");
  const ino_t same = inode_of(root, "SAME/DIL.BAK"), byte = inode_of(root, "BYTE/DIL.BAK"),
              archive = inode_of(root, "LINKED/ARCHIVE.DIL");

  purge_on_the_host(root);
  for (const char* d : {"SAME", "BYTE", "LINKED", "NONE"}) {
    EXPECT_EQ(read_file(root / d / "FILES.DIL"), dil) << d;
    EXPECT_EQ(read_file(root / d / "DIL.BAK"), dil) << d;
  }
  EXPECT_EQ(inode_of(root, "SAME/DIL.BAK"), same);
  EXPECT_NE(inode_of(root, "BYTE/DIL.BAK"), byte);
  EXPECT_NE(inode_of(root, "LINKED/DIL.BAK"), archive);
  EXPECT_EQ(read_file(root / "LINKED" / "ARCHIVE.DIL"), dil);
}

// A tool that replaces FILES.DIL holds it from its reading to the rename of
// the new one over it (VESKMOVE adding the records it moved there, say); a
// purge that waited for it purges the new file, and none of the records the
// tool wrote is lost.
TEST(PurgeOnTheHost, APurgeWaitingForAToolPurgesTheDatabaseItPutInPlace) {
  TempDir tmp;
  write_file(tmp.path() / "A" / "FILES.DIL", records({{"FOO", "", 1}, {"FOO", "A", 2}}));
  const std::string rewritten = records({{"FOO", "", 1}, {"FOO", "A", 2}, {"MOVED", "B", 3}});
  EXPECT_TRUE(replaced_while_held(tmp / "A/FILES.DIL", rewritten, [&] {
    HostFileSystem fs{DriveMap{}};
    if (!fs.change_directory(tmp.path().string())) return 2;
    ActingConsole con;
    FakeClock clock;
    ToolScreen screen(con);
    FieldEditor ed(screen, EditorRules::record);
    Purge(screen, ed, fs, clock).search_dups("A");
    return 0;
  }));
  EXPECT_EQ(tmp.read("A/FILES.DIL"), pairwise_reference(rewritten).kept);
  EXPECT_EQ(tmp.read("A/DIL.BAK"), pairwise_reference(rewritten).backup);
}

// What a purge whose purged FILES.DIL does not fit leaves, in a child
// process with room for the old file but not for the new one beside it: a
// small file system of its own (a tmpfs in a mount namespace of its own, as
// root), or a limit on the size of the files it writes. FILES.DIL must be
// as it was, byte for byte, no DIL.BAK may be a second name of it, no
// temporary file may be left, and the screen must say what happened. The
// faults found are the child's exit status, its report on `report`.
int purge_without_room(bool small_disk, int report) {
  auto fail = [&](const std::string& what) {
    const std::string line = what + "\n";
    (void)!::write(report, line.data(), line.size());
    return 1;
  };
  TempDir tmp;
  const std::string dir = tmp.path().string();
  if (small_disk) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
      return 77;
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=600k") != 0) return 77;
  }
  // 8,000 records, 400 of them duplicates: the purged file is 387,600 bytes.
  std::string dil;
  for (int r = 0; r < 8000; ++r) dil += encode(file_rec{"F" + std::to_string(r % 7600), "", 1});
  write_file(tmp.path() / "VESKALIN.CFG", encode(config_rec{}));
  write_file(tmp.path() / "DF.CTL", "A\r\n");
  write_file(tmp.path() / "A" / "FILES.DIL", dil);
  if (read_file(tmp.path() / "A" / "FILES.DIL") != dil) return fail("the set-up did not fit");
  if (!small_disk) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {
      350000, 350000
    };
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return fail("no file-size limit");
  }
  HostFileSystem fs{DriveMap{}};
  if (!fs.change_directory(dir)) return fail("no directory");
  ActingConsole con;
  FakeClock clock;
  con.push_keys("3 Q");
  Veskedit(con, fs, clock).run();

  int faults = 0;
  if (read_file(tmp.path() / "A" / "FILES.DIL") != dil) faults += fail("FILES.DIL was changed");
  struct stat db {
  }, bak{};
  if (::stat((dir + "/A/DIL.BAK").c_str(), &bak) == 0) {
    ::stat((dir + "/A/FILES.DIL").c_str(), &db);
    if (bak.st_ino == db.st_ino) faults += fail("DIL.BAK is a second name of FILES.DIL");
  }
  for (const auto& e : std::filesystem::directory_iterator(tmp.path() / "A"))
    if (const std::string name = e.path().filename().string();
        name[0] == '.' && name != directory_lock_file)
      faults += fail("left behind: " + name);
  const std::string said = std::string("A\\FILES.DIL cannot be rewritten") +
                           (small_disk ? " (the disk is full)" : " (over the file-size limit)");
  if (con.transcript().find(said) == std::string::npos)
    faults += fail("the screen does not say \"" + said + "\"");
  if (small_disk) ::umount2(dir.c_str(), MNT_DETACH);
  return faults;
}

TEST(PurgeOnTheHost, NoRoomForThePurgedDatabaseLeavesItAsItWas) {
  for (bool small_disk : {true, false}) {
    SCOPED_TRACE(small_disk ? "a full disk" : "a file-size limit");
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(report[0]);
      ::_exit(purge_without_room(small_disk, report[1]));
    }
    ::close(report[1]);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) said.append(buf, n);
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == 77) {
      std::cout << "no mount namespace of its own here (not root?): the full disk is not tried\n";
      continue;
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << said;
  }
}

TEST_F(PurgeProgram, AMissingControlFileEndsTheProgram) {
  fs.put("VESKALIN.CFG", encode(config_rec{}));
  fs.put("AREAS.CTL", "");
  fs.remove("AREAS.CTL");
  EXPECT_EQ(run("3Q"), 0);
  EXPECT_NE(con.transcript().find(" File Directory LIST file not found....\r\n"),
            std::string::npos);
  EXPECT_EQ(con.reads.size(), 1u);
  EXPECT_EQ(clock.now().second, 2 + 3);  // "Control File Not Found", then the message
}

}  // namespace
}  // namespace vk
