// The mounts that hold the file base, and whether a network or FUSE mount
// lets nodes on other hosts see each other's changes at once.
//
// Nodes on several hosts share USERS.DIL, the listings and the logs through
// a network file system. Its client caches (attributes, names, missing
// names, file data) must be off, or one host keeps using what it read
// before another host's change: counters and points go back, a new caller
// gets two records, appended lines vanish. The kernel tells each mount's
// type and options (/proc/self/mountinfo); a GlusterFS client also shows
// its own options and translators under the mount's .meta directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vk {

// One line of /proc/self/mountinfo.
struct Mount {
  std::string point;          // where it is mounted, a host path
  std::string type;           // "ext4", "nfs4", "fuse.glusterfs", ...
  std::string source;         // "127.0.0.1:/vol", "//server/share", "/dev/sda1"
  std::string options;        // the mount's own: "rw,relatime"
  std::string super_options;  // the file system's: "rw,vers=4.2,acregmin=3,..."
};

// The mounts of a mountinfo text, in its order; lines that do not have the
// fields are passed over. Blanks and the like in paths, written as octal
// escapes (\040), are decoded.
std::vector<Mount> parse_mountinfo(std::string_view text);

// The mount that holds the real path `path`: the last mounted of those on
// it or on a directory above it. nullptr when there is none.
const Mount* mount_holding(const std::vector<Mount>& mounts, std::string_view path);

// True for a file system whose files other hosts can change: FUSE and the
// network file systems.
bool shared_mount(const Mount& m);

// What in an NFS or CIFS mount's options keeps nodes on other hosts from
// seeing its changes at once or from honouring its locks, one text for
// each thing, naming the option that mends it; empty when nothing does or
// for another type.
std::vector<std::string> network_mount_faults(const Mount& m);

// The same for a GlusterFS client, from its command line (the .meta/cmdline
// of its mount) and its active translator graph (.meta/graphs/active/volfile).
std::vector<std::string> gluster_client_faults(std::string_view cmdline, std::string_view volfile);

// What keeps the file system of the existing directory `host_dir` from being
// shared by nodes on several hosts, as the system's own mount table and the
// GlusterFS client tell it: the mount, then each fault
// ("fuse.glusterfs 127.0.0.1:/vol on /srv/bbs", {"attribute-timeout is 1..."}).
// No faults for a local file system or a coherent mount.
struct MountFaults {
  std::string mount;
  std::vector<std::string> faults;
};
MountFaults shared_mount_faults(const std::string& host_dir);

}  // namespace vk
