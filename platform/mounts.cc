/*
 * Finds the mount that holds a directory and puts into words which client settings keep data,
 * names or locks on this host, where other hosts miss them. shared_mount_faults drives the work:
 * parse_mountinfo turns the kernel's table into mounts, mount_holding picks one, and its type
 * decides which checker reads the options. The checkers work on text alone and judge a missing
 * option by its default, so an option left out can be a fault too.
 */
#include "platform/mounts.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

namespace vk {
namespace {

// Empty pieces are dropped, so "a,,b" gives "a" and "b", and indentation does not shift the words
// of a line. The pieces point into text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    std::size_t cut = text.find(at);
    if (cut != 0) out.push_back(text.substr(0, cut));
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 1);
  }
  return out;
}

// mountinfo writes blank, tab, newline and backslash in paths as \ooo.
std::string unescaped(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // "\040" gives 0*64 + 4*8 + 0 = 32, a blank. A backslash without three octal digits after it
    // is copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size()) {
      std::string_view digits = field.substr(i + 1, 3);
      bool octal = digits.size() == 3;
      for (char c : digits) octal = octal && c >= '0' && c <= '7';
      if (octal) {
        out +=
            static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// The value of option `name` in a comma-separated option list: the text
// after "name=", "" for a bare "name", nothing when it is not there.
std::optional<std::string_view> option(std::string_view options, std::string_view name) {
  std::optional<std::string_view> found;
  for (std::string_view o : split(options, ',')) {
    std::size_t eq = o.find('=');
    if (o.substr(0, eq) != name) continue;
    // The loop goes on after a match, so the last of several settings wins.
    found = eq == std::string_view::npos ? std::string_view() : o.substr(eq + 1);
  }
  return found;
}

// The prefix must end at a slash or at the end of the path, so "/mnt/ab" is not inside "/mnt/a".
// "/" is handled apart because it already ends in its slash.
bool inside(std::string_view path, std::string_view dir) {
  if (dir == "/") return !path.empty() && path[0] == '/';
  return path.substr(0, dir.size()) == dir &&
         (path.size() == dir.size() || path[dir.size()] == '/');
}

// Accepts "0" and "0.0". An empty value, as a bare option has, is not zero.
bool is_zero(std::string_view number) {
  if (number.empty()) return false;
  for (char c : number)
    if (c != '0' && c != '.') return false;
  return true;
}

// A bare option has an empty value and counts as switched on.
bool yes(std::string_view value) {
  return value.empty() || value == "1" || value == "on" || value == "yes" || value == "true" ||
         value == "enable";
}

// Reads until end of file instead of asking for the size, which files under /proc report as 0. An
// error partway gives nothing, since a cut-off text would look like missing options.
std::optional<std::string> read_whole(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace

std::vector<Mount> parse_mountinfo(std::string_view text) {
  std::vector<Mount> out;
  for (std::string_view line : split(text, '\n')) {
    // id parent major:minor root point options [optional fields] - type source super
    std::vector<std::string_view> f = split(line, ' ');
    // The number of optional fields varies, so the dash is searched for: in "36 35 0:40 / /mnt rw
    // shared:1 - nfs4 srv:/x rw" it is at index 7, the type at 8 and the source at 9.
    std::size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    // Skips lines without a dash, type and source. This check also makes f[4] and f[5] valid
    // below.
    if (dash + 2 >= f.size()) continue;
    Mount m;
    m.point = unescaped(f[4]);
    m.options = std::string(f[5]);
    m.type = unescaped(f[dash + 1]);
    m.source = unescaped(f[dash + 2]);
    if (dash + 3 < f.size()) m.super_options = std::string(f[dash + 3]);
    out.push_back(std::move(m));
  }
  return out;
}

// The last match wins, not the longest, so a later mount over the same point hides the earlier
// one. The result points into mounts and is null when nothing matches.
const Mount* mount_holding(const std::vector<Mount>& mounts, std::string_view path) {
  const Mount* found = nullptr;
  for (const Mount& m : mounts)
    if (inside(path, m.point)) found = &m;
  return found;
}

std::vector<std::string> network_mount_faults(const Mount& m) {
  std::vector<std::string> out;
  const std::string_view o = m.super_options;
  if (m.type == "nfs" || m.type == "nfs4") {
    // Attributes count as uncached with noac, or when all four timeouts are given as zero; one
    // left out is enough for a report.
    bool cached = !option(o, "noac");
    if (cached) {
      cached = false;
      for (const char* ac : {"acregmin", "acregmax", "acdirmin", "acdirmax"})
        if (std::optional<std::string_view> v = option(o, ac); !v || !is_zero(*v)) cached = true;
    }
    if (cached) out.push_back("attributes are cached (mount with noac)");
    if (option(o, "lookupcache").value_or("all") != "none")
      out.push_back("names are cached (mount with lookupcache=none)");
    // local_lock=flock passes, because it leaves byte-range locks with the server.
    std::string_view local = option(o, "local_lock").value_or("none");
    if (option(o, "nolock") || local == "all" || local == "posix")
      out.push_back("byte-range locks stay on this host (mount with local_lock=none, not nolock)");
  } else if (m.type == "cifs" || m.type == "smb3") {
    if (option(o, "cache").value_or("strict") == "loose")
      out.push_back("file data is cached loosely (mount with cache=none)");
    // Without actimeo the default of 1 second applies and is reported.
    if (std::optional<std::string_view> v = option(o, "actimeo"); !v || !is_zero(*v))
      out.push_back("attributes are cached for " + std::string(v.value_or("1")) +
                    " s (mount with actimeo=0)");
    if (option(o, "nobrl"))
      out.push_back("byte-range locks stay on this host (mount without nobrl)");
  }
  return out;
}

std::vector<std::string> gluster_client_faults(std::string_view cmdline, std::string_view volfile) {
  std::vector<std::string> out;
  // .meta/cmdline is {"Cmdlinestr": "/usr/sbin/glusterfs --opt=value ... /mount/point"}.
  if (std::size_t key = cmdline.find("\"Cmdlinestr\""); key != std::string_view::npos) {
    // Takes the text between the first two quotes after the key's colon. If there is no opening
    // quote, the command line becomes empty and the defaults below apply.
    std::size_t open = cmdline.find('"', cmdline.find(':', key));
    std::size_t close = open == std::string_view::npos ? open : cmdline.find('"', open + 1);
    cmdline = open == std::string_view::npos ? std::string_view()
                                             : cmdline.substr(open + 1, close - open - 1);
  }
  const auto given = [&](std::string_view name) -> std::optional<std::string_view> {
    // The last setting wins here too. Words without "--", such as the program and the mount point,
    // are passed over.
    std::optional<std::string_view> value;
    for (std::string_view word : split(cmdline, ' ')) {
      if (word.substr(0, 2) != "--") continue;
      word.remove_prefix(2);
      std::size_t eq = word.find('=');
      if (word.substr(0, eq) == name)
        value = eq == std::string_view::npos ? std::string_view() : word.substr(eq + 1);
    }
    return value;
  };
  // The kernel's caches of attributes, names and missing names: the first
  // two are kept a second unless the mount says otherwise.
  const std::pair<const char*, const char*> timeouts[] = {
      {"attribute-timeout", "1"}, {"entry-timeout", "1"}, {"negative-timeout", "0"}};
  // With no timeouts given, the first two are reported as 1 and negative-timeout passes with its
  // 0. A fraction such as 0.5 is reported as well.
  for (const auto& [name, fallback] : timeouts) {
    std::optional<std::string_view> v = given(name);
    std::string_view seconds = v.value_or(fallback);
    if (!is_zero(seconds))
      out.push_back(std::string(name) + " is " + std::string(seconds) +
                    (v ? "" : " (the default)") + ", not 0 (mount with " + name + "=0)");
  }
  // This one must be given and switched on; for the two options after it, absence is fine.
  std::optional<std::string_view> direct = given("direct-io-mode");
  if (!direct || !yes(*direct))
    out.push_back("direct-io-mode is " + std::string(direct ? *direct : "auto (the default)") +
                  ", not enable (mount with direct-io-mode=enable)");
  for (const char* name : {"fopen-keep-cache", "kernel-writeback-cache"})
    if (std::optional<std::string_view> v = given(name); v && yes(*v))
      out.push_back(std::string(name) + " is on (mount without it)");

  // Every performance translator but io-threads (which only runs the calls
  // on more threads) keeps data or metadata on the client.
  std::string_view volume;
  for (std::string_view line : split(volfile, '\n')) {
    std::vector<std::string_view> words = split(line, ' ');
    // The type line does not name its volume, so the name is kept from the volume line before it.
    if (words.size() == 2 && words[0] == "volume") volume = words[1];
    if (words.size() != 2 || words[0] != "type" || words[1].substr(0, 12) != "performance/")
      continue;
    std::string_view kind = words[1].substr(12);
    if (kind == "io-threads") continue;
    // The md-cache translator is switched by the volume option performance.stat-prefetch; the
    // others are taken to use their own name.
    std::string setting(kind == "md-cache" ? "stat-prefetch" : kind);
    // The translator is named after its volume: "vol-write-behind".
    std::string_view name = volume;
    // "vol-write-behind" with kind "write-behind" loses 13 characters and leaves "vol". Without
    // that ending the advice says VOLUME for the reader to fill in.
    if (name.size() > kind.size() + 1 && name.substr(name.size() - kind.size()) == kind)
      name.remove_suffix(kind.size() + 1);
    else
      name = "VOLUME";
    out.push_back("the volume's " + std::string(kind) +
                  " translator caches on the client (gluster volume set " + std::string(name) +
                  " performance." + setting + " off)");
  }
  return out;
}

MountFaults shared_mount_faults(const std::string& host_dir) {
  MountFaults out;
  std::optional<std::string> table = read_whole("/proc/self/mountinfo");
  // Mount points are compared as text, so symbolic links have to be resolved first. This fails for
  // a directory that does not exist, and the result then names no mount, which tells "not known"
  // from "no faults".
  char* real = ::realpath(host_dir.c_str(), nullptr);
  if (!table || !real) {
    ::free(real);
    return out;
  }
  const std::string path = real;
  ::free(real);
  const std::vector<Mount> mounts = parse_mountinfo(*table);
  const Mount* m = mount_holding(mounts, path);
  if (!m) return out;
  out.mount = m->type + " " + m->source + " on " + m->point;
  if (m->type == "fuse.glusterfs") {
    // The client shows its own state in the virtual directory .meta at the top of the mount. A
    // mount on "/" already ends in the slash.
    const std::string meta = m->point + (m->point == "/" ? "" : "/") + ".meta/";
    std::optional<std::string> cmdline = read_whole(meta + "cmdline");
    std::optional<std::string> volfile = read_whole(meta + "graphs/active/volfile");
    // Unreadable options are reported as a fault, since an empty list would pass for a mount
    // without any.
    if (!cmdline || !volfile)
      out.faults.push_back("its client's options cannot be read from " + meta +
                           ", so its caches cannot be checked");
    else
      out.faults = gluster_client_faults(*cmdline, *volfile);
  } else {
    // A type this function does not check comes back with no faults, but with the mount still
    // named.
    out.faults = network_mount_faults(*m);
  }
  return out;
}

}  // namespace vk
