#include "door/account.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "formats/bytes.h"
#include "formats/text.h"

namespace vk {

namespace {

constexpr const char* users_file = "USERS.DIL";

// The 16-bit counts and points stop at their largest value instead of
// wrapping round to 0 or to a negative balance.
std::uint16_t add_u16(std::uint16_t a, std::int64_t b) {
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(a + b, 0, UINT16_MAX));
}
std::int16_t add_i16(std::int16_t a, std::int64_t b) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(a + b, INT16_MIN, INT16_MAX));
}

// The index of the first of `records` whose name is `name`, letter case
// ignored; none when no record has it.
std::optional<std::size_t> named(const std::vector<user_entry>& records, std::string_view name) {
  auto it = std::find_if(records.begin(), records.end(),
                         [&](const user_entry& r) { return iequals(r.user.name, name); });
  if (it == records.end()) return std::nullopt;
  return static_cast<std::size_t>(it - records.begin());
}

// The offset of the first record of USERS.DIL whose name equals `name`,
// ignoring case.
std::optional<std::uint64_t> find_user(FileSystem& files, std::string_view name, int bbs_type) {
  std::optional<std::string> bytes = files.read_file(users_file);
  if (!bytes) return std::nullopt;
  std::optional<std::size_t> at = named(decode_users(*bytes, bbs_type), name);
  if (!at) return std::nullopt;
  return *at * user_record_size(bbs_type);
}

// Reads the USERS.DIL record at `offset`, lets `change` alter it and writes
// it back, all under a lock on that record. False when there is no whole
// record there, or when `change` declines.
template <typename Change>
bool change_user(FileSystem& files, std::uint64_t offset, int bbs_type, Change&& change) {
  // Held on the file the name leads to once the lock is granted: a tool
  // that replaces USERS.DIL holds the old one until the new one is in place.
  std::size_t size = user_record_size(bbs_type);
  std::unique_ptr<File> file = files.open_locked(users_file, OpenMode::update, offset, size);
  if (!file) return false;
  bool done = false;
  if (file->seek(offset)) {
    std::string bytes = file->read(size);
    if (bytes.size() == size) {
      user_entry entry{decode_user_rec(bytes), decode_user_totals(std::string_view(bytes).substr(
                                                   std::min(bytes.size(), user_rec_size)))};
      if (change(entry)) {
        done = file->seek(offset) && file->write(encode_user(entry, bbs_type));
      }
    }
  }
  file->unlock(offset, size);
  return done;
}

std::string two_bytes(std::uint16_t value) {
  std::string out(2, '\0');
  put_u16(out, 0, value);
  return out;
}

}  // namespace

void Account::take_caller(const drop_caller& from) {
  *this = Account{};
  caller_ = Caller(from);
  totals_ = user_totals{from.up_k, from.down_k, from.up_f, from.down_f};
  first_ = totals_;
  tmlimit_ = from.tmlimit;
}

UserFound Account::find(FileSystem& files, const AccountRules& rules) {
  e_user_ = 0;
  std::vector<user_entry> records;
  if (std::optional<std::string> file = files.read_file(users_file)) {
    records = decode_users(*file, rules.bbs_type);
  }
  // The first record with the caller's name wins.
  std::optional<std::size_t> at = named(records, caller_.name());
  if (!at) {
    found_ = UserFound::not_found;
    first_ = totals_;
    return found_;
  }
  take(records[*at], *at * user_record_size(rules.bbs_type), rules);
  return found_;
}

void Account::take(const user_entry& record, std::uint64_t offset, const AccountRules& rules) {
  found_ = UserFound::found;
  e_user_ = offset;
  user_ = record.user;
  add_on_ = record.totals;

  // An exempt caller who comes to download is given at least 3 points, in
  // memory; the record on disk changes only when a booking writes it.
  if (caller_.secure() >= static_cast<std::uint16_t>(rules.exempt) && rules.exempt > 0 &&
      user_.credit < 3 && rules.download_visit) {
    user_.credit = 3;
  }
  if (rules.bbs_type == 1) totals_ = add_on_;
  first_ = totals_;
}

AddOutcome Account::add(FileSystem& files, const AccountRules& rules) {
  // The whole name (up to the 39 characters that find compares) is stored,
  // so a caller with a long name is found again on the next visit.
  user_ = user_rec{};
  user_.name = caller_.name();
  user_.credit = rules.new_point;
  user_.down = 0;
  add_on_ = user_totals{};
  const std::size_t size = user_record_size(rules.bbs_type);
  // Held from the size to the write, so two nodes adding callers at once
  // each get a record of their own. The name is looked for again under the
  // lock: another node may have added this very caller since find read the
  // file (the same caller on two nodes at once), and a second record of
  // one name would never be found again.
  std::unique_ptr<File> file = files.open_locked(users_file, OpenMode::update, 0, 0);
  if (!file) return {UserAdded::not_opened, false};
  const std::uint64_t end = file->size();
  file->seek(0);
  std::vector<user_entry> records =
      decode_users(file->read(static_cast<std::size_t>(end)), rules.bbs_type);
  if (std::optional<std::size_t> at = named(records, caller_.name())) {
    file->unlock(0, 0);
    take(records[*at], *at * size, rules);
    return {UserAdded::found_meanwhile, false};
  }
  // A trailing part-record can be read by no one; the new record takes its
  // place, so that it starts on a record boundary and can be found again.
  e_user_ = end - end % size;
  AddOutcome outcome{UserAdded::added, e_user_ != end};
  const bool written =
      file->seek(e_user_) && file->write(encode_user(user_entry{user_, add_on_}, rules.bbs_type));
  file->unlock(0, 0);
  if (written) {
    found_ = UserFound::added;
  } else {
    outcome.result = UserAdded::not_written;
  }
  return outcome;
}

// The exempt top-up. find raises an exempt caller's credit to 3 in memory
// when the visit comes to download, and the record on disk keeps the lower
// value. The first booking that writes the caller's record carries the
// top-up there, and no later one: each booking reads the record afresh, so
// a rule that looked at the record alone would top it up again after every
// charge, and an upload visit, which had no top-up, would get one.
bool Account::top_up_due(const AccountRules& rules, const user_rec& on_disk) const {
  return !top_up_booked_ && rules.exempt > 0 &&
         caller_.secure() >= static_cast<std::uint16_t>(rules.exempt) && user_.credit == 3 &&
         on_disk.credit < 3;
}

bool Account::book(FileSystem& files, const AccountRules& rules, std::int64_t change,
                   std::int16_t lowest) {
  // Only the caller's own record is booked. A caller USERS.DIL could not
  // take has none, and the offset would be another caller's.
  if (found_ != UserFound::found && found_ != UserFound::added) return false;
  const auto booking = [&](user_entry& e) {
    if (!iequals(e.user.name, caller_.name())) return false;
    if (top_up_due(rules, e.user)) e.user.credit = 3;
    e.user.credit = std::max(add_i16(e.user.credit, change), lowest);
    if (rules.bbs_type == 1) e.totals = totals_;
    user_ = e.user;
    add_on_ = e.totals;
    top_up_booked_ = true;
    return true;
  };
  if (change_user(files, e_user_, rules.bbs_type, booking)) return true;
  // A tool that rewrote USERS.DIL since the lookup may have moved the
  // record: it is found again by name and booked there.
  std::optional<std::uint64_t> at = find_user(files, caller_.name(), rules.bbs_type);
  if (!at || *at == e_user_) return false;
  e_user_ = *at;
  return change_user(files, e_user_, rules.bbs_type, booking);
}

void Account::keep_reward(std::int64_t change) { user_.credit = add_i16(user_.credit, change); }

void Account::count_download(std::uint32_t kilobytes) {
  totals_.f_down = add_u16(totals_.f_down, 1);
  totals_.k_down = add_u16(totals_.k_down, kilobytes);
}

void Account::count_upload(std::uint32_t kilobytes) {
  totals_.f_up = add_u16(totals_.f_up, 1);
  totals_.k_up = add_u16(totals_.k_up, kilobytes);
}

void Account::add_minutes(std::int64_t minutes) { tmlimit_ = add_u16(tmlimit_, minutes); }

user_totals Account::this_visit() const {
  auto less = [](std::uint16_t now, std::uint16_t then) {
    return static_cast<std::uint16_t>(now - then);
  };
  return {less(totals_.k_up, first_.k_up), less(totals_.k_down, first_.k_down),
          less(totals_.f_up, first_.f_up), less(totals_.f_down, first_.f_down)};
}

void Account::hand_back(FileSystem& files, const std::string& path, Direction which) const {
  std::unique_ptr<File> file = files.open(path, OpenMode::update);
  if (!file) return;
  auto put = [&](std::uint64_t offset, std::uint16_t value) {
    file->seek(offset);
    file->write(two_bytes(value));
  };
  if (which == Direction::download) {
    put(exitinfo_down_f, totals_.f_down);
    put(exitinfo_down_k, totals_.k_down);
  } else {
    put(exitinfo_up_f, totals_.f_up);
    put(exitinfo_up_k, totals_.k_up);
  }
  put(exitinfo_tmlimit, tmlimit_);
}

bool create_users_file(FileSystem& files, int bbs_type) {
  // Created in place and never replaced: a node starting at the same
  // moment may have created the file and added its caller since this one
  // looked for it, and replacing the file would lose that record and leave
  // that node booking into whoever takes its offset next. The placeholder
  // goes in only while the file is still empty, under the lock add takes.
  std::unique_ptr<File> file = files.open_locked(users_file, OpenMode::append, 0, 0);
  if (!file) return false;
  bool created = true;
  if (file->size() == 0) created = file->append(new_user_file(bbs_type));
  file->unlock(0, 0);
  return created;
}

void pay_uploader(FileSystem& files, int bbs_type, const std::string& up_name,
                  std::int16_t points) {
  if (up_name.empty() || up_name[0] == ' ') return;
  std::optional<std::uint64_t> at = find_user(files, up_name, bbs_type);
  if (!at) return;
  change_user(files, *at, bbs_type, [&](user_entry& e) {
    if (!iequals(e.user.name, up_name)) return false;  // moved meanwhile
    e.user.credit = add_i16(e.user.credit, points);
    e.user.down = add_i16(e.user.down, points);
    return true;
  });
}

AccountRules account_rules(const Settings& settings) {
  const config_rec& config = settings.config();
  return AccountRules{config.bbs_type, config.exempt, config.new_point,
                      settings.direction() == Direction::download};
}

}  // namespace vk
