// The mount table and the GlusterFS client's files as this machine's kernel
// and a GlusterFS 10 client wrote them (fixtures/), and the faults found in
// them.
#include "platform/mounts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace vk {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Runs the mount parser and the two fault finders over recorded text, so the results do not hang
// on the machine's own mounts; the last test alone asks about a real directory. The mount tests
// parse the recorded table and pick entries by position or by mount point, while the GlusterFS
// tests pair a command line with a translator graph. Fault lists are compared whole and in order,
// so rewording or reordering a fault message fails here. VK_PLATFORM_FIXTURES has to be defined as
// the fixture directory when this is compiled.
std::string fixture(const std::string& name) {
  return read_file(std::string(VK_PLATFORM_FIXTURES) + "/" + name);
}

// Gives a reference into `mounts`, so the vector must outlive it. An unknown point marks the test
// failed but lets it go on with an empty Mount, which keeps the reference valid.
const Mount& at(const std::vector<Mount>& mounts, const std::string& point) {
  for (const Mount& m : mounts)
    if (m.point == point) return m;
  ADD_FAILURE() << "no mount on " << point;
  static const Mount none;
  return none;
}

TEST(Mounts, MountinfoFieldsAndTheMountHoldingAPath) {
  // The appended line lacks the fields, so the count below stays at the table's own 10.
  const std::vector<Mount> mounts = parse_mountinfo(fixture("mountinfo.txt") + "garbage line\n");
  // Stops the test on a wrong count, before the fixed indexes 2 and 3 could reach past the end.
  ASSERT_EQ(mounts.size(), 10u);
  const Mount& bbs = mounts[2];
  EXPECT_EQ(bbs.point, "/srv/bbs");
  EXPECT_EQ(bbs.type, "fuse.glusterfs");
  EXPECT_EQ(bbs.source, "127.0.0.1:/vkt");
  EXPECT_EQ(bbs.options, "rw,relatime");
  EXPECT_THAT(bbs.super_options, HasSubstr("allow_other"));
  EXPECT_EQ(mounts[3].point, "/srv/old files");  // \040 in the table

  // "/srv/bbsx" begins with the text "/srv/bbs" but is not below it, so it belongs to "/": a match
  // has to end at a whole path component.
  struct Case {
    const char* path;
    const char* point;
  } cases[] = {
      {"/srv/bbs", "/srv/bbs"},
      {"/srv/bbs/files/a", "/srv/bbs"},
      {"/srv/bbs/cd/games", "/srv/bbs/cd"},  // mounted later, below
      {"/srv/bbsx", "/"},
      {"/srv/old files/x", "/srv/old files"},
      {"/mnt/smb-coherent", "/mnt/smb-coherent"},
  };
  for (const Case& c : cases) {
    const Mount* m = mount_holding(mounts, c.path);
    // An ASSERT, because the next line dereferences m.
    ASSERT_NE(m, nullptr) << c.path;
    EXPECT_EQ(m->point, c.point) << c.path;
  }
  // Even the mount on "/" does not hold a path without a leading slash.
  EXPECT_EQ(mount_holding(mounts, "relative/path"), nullptr);
  EXPECT_EQ(mount_holding({}, "/srv"), nullptr);
}

TEST(Mounts, NetworkMountFaultsFromTheOptions) {
  const std::vector<Mount> mounts = parse_mountinfo(fixture("mountinfo.txt"));
  EXPECT_THAT(network_mount_faults(at(mounts, "/mnt/nfs-coherent")), IsEmpty());
  EXPECT_THAT(network_mount_faults(at(mounts, "/mnt/nfs-defaults")),
              ElementsAre("attributes are cached (mount with noac)",
                          "names are cached (mount with lookupcache=none)"));
  EXPECT_THAT(
      network_mount_faults(at(mounts, "/mnt/nfs3-nolock")),
      ElementsAre("byte-range locks stay on this host (mount with local_lock=none, not nolock)"));
  EXPECT_THAT(network_mount_faults(at(mounts, "/mnt/smb")),
              ElementsAre("attributes are cached for 1 s (mount with actimeo=0)"));
  EXPECT_THAT(network_mount_faults(at(mounts, "/mnt/smb-coherent")), IsEmpty());
  // Local file systems, and FUSE ones (whose options the kernel does not
  // show), have none from the table.
  EXPECT_THAT(network_mount_faults(at(mounts, "/")), IsEmpty());
  EXPECT_THAT(network_mount_faults(at(mounts, "/srv/bbs")), IsEmpty());

  // A copy, so the parsed table stays as it was. This entry has just been shown to have no fault,
  // so both faults below come from the options added to it.
  Mount loose = at(mounts, "/mnt/smb-coherent");
  loose.super_options += ",cache=loose,nobrl";
  EXPECT_THAT(network_mount_faults(loose),
              ElementsAre("file data is cached loosely (mount with cache=none)",
                          "byte-range locks stay on this host (mount without nobrl)"));
}

TEST(Mounts, GlusterClientWithItsCachesOffHasNoFault) {
  EXPECT_THAT(gluster_client_faults(fixture("gluster_cmdline_coherent.txt"),
                                    fixture("gluster_volfile_caches_off.txt")),
              IsEmpty());
}

TEST(Mounts, GlusterClientDefaultsAreEachNamed) {
  // The first three faults come from the command line and the other four from the translator
  // graph. A negative-timeout left out is no fault, unlike the other two timeouts. The md-cache
  // translator is switched by a volume option of another name, stat-prefetch.
  EXPECT_THAT(
      gluster_client_faults(fixture("gluster_cmdline_defaults.txt"),
                            fixture("gluster_volfile_defaults.txt")),
      ElementsAre(
          "attribute-timeout is 1 (the default), not 0 (mount with attribute-timeout=0)",
          "entry-timeout is 1 (the default), not 0 (mount with entry-timeout=0)",
          "direct-io-mode is auto (the default), not enable (mount with direct-io-mode=enable)",
          "the volume's write-behind translator caches on the client (gluster volume set vkd "
          "performance.write-behind off)",
          "the volume's open-behind translator caches on the client (gluster volume set vkd "
          "performance.open-behind off)",
          "the volume's quick-read translator caches on the client (gluster volume set vkd "
          "performance.quick-read off)",
          "the volume's md-cache translator caches on the client (gluster volume set vkd "
          "performance.stat-prefetch off)"));
}

TEST(Mounts, GlusterClientOptionsGivenOtherwise) {
  // With the caches off in the graph, each fault expected below stems from the options alone.
  const std::string volfile = fixture("gluster_volfile_caches_off.txt");
  // Timeouts compare as numbers, so 0.0 passes as 0, while 0.5 is reported as written. A bare
  // --direct-io-mode counts as enabled.
  struct Case {
    const char* options;
    std::vector<std::string> faults;
  } cases[] = {
      {"--attribute-timeout=0 --entry-timeout=0.0 --direct-io-mode=yes", {}},
      {"--attribute-timeout=0 --entry-timeout=0 --direct-io-mode", {}},
      {"--attribute-timeout=0.5 --entry-timeout=0 --negative-timeout=10 --direct-io-mode=disable",
       {"attribute-timeout is 0.5, not 0 (mount with attribute-timeout=0)",
        "negative-timeout is 10, not 0 (mount with negative-timeout=0)",
        "direct-io-mode is disable, not enable (mount with direct-io-mode=enable)"}},
      {"--attribute-timeout=0 --entry-timeout=0 --direct-io-mode=enable --fopen-keep-cache "
       "--kernel-writeback-cache=yes",
       {"fopen-keep-cache is on (mount without it)",
        "kernel-writeback-cache is on (mount without it)"}},
      // A later option wins, as on the client's command line.
      {"--attribute-timeout=0 --entry-timeout=0 --entry-timeout=2 --direct-io-mode=enable",
       {"entry-timeout is 2, not 0 (mount with entry-timeout=0)"}},
  };
  for (const Case& c : cases) {
    // More options follow the tested ones, so a bare --direct-io-mode at the end must not take the
    // next word as its value.
    std::string cmdline = std::string("{ \n  \"Cmdlinestr\": \"/usr/sbin/glusterfs ") + c.options +
                          " --volfile-server=h --volfile-id=/v /srv/bbs\"\n}";
    EXPECT_EQ(gluster_client_faults(cmdline, volfile), c.faults) << c.options;
  }
}

TEST(Mounts, ALocalDirectoryHasNoFault) {
  TempDir dir;
  MountFaults f = shared_mount_faults(dir.path().string());
  // Shows that the mount was found; without this, an empty fault list would prove nothing.
  EXPECT_FALSE(f.mount.empty());
  EXPECT_THAT(f.faults, IsEmpty()) << f.mount;
  // A directory that does not exist gives an empty mount text.
  EXPECT_TRUE(shared_mount_faults(dir / "missing").mount.empty());
}

}  // namespace
}  // namespace vk
