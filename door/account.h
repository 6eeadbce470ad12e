// The caller's account: their record in USERS.DIL (found, or added for a
// new caller), the visit's totals and time limit, and the bookings that
// write the record back.
//
// Several nodes book against the same USERS.DIL. Every read-modify-write
// holds a lock on the record from the read to the write, and reads the
// record as it is on disk then: another node may have paid or charged the
// same caller meanwhile.
#pragma once

#include <cstdint>
#include <string>

#include "door/caller.h"
#include "door/settings.h"
#include "formats/drop_file.h"
#include "formats/user_rec.h"
#include "platform/files.h"

namespace vk {

// What the configuration and the visit say about the caller's account.
struct AccountRules {
  int bbs_type = 0;             // 1: the caller's totals are kept in USERS.DIL
  std::int16_t exempt = 0;      // security level of the exempt callers; 0 or less: none
  std::int16_t new_point = 0;   // the points a new caller starts with
  bool download_visit = false;  // the visit comes to download (mode 0)
};

// Whether the caller's record was found in USERS.DIL (user_found).
enum class UserFound {
  not_looked_up,  // 2: no lookup yet
  found,          // 1
  not_found,      // 0: a new caller
  added,          // 0 still: a new caller whose record add has written
};

// What adding a new caller's record came to.
enum class UserAdded {
  added,            // the record was written at the end of USERS.DIL
  found_meanwhile,  // another node had added this caller: that record is taken
  not_opened,       // USERS.DIL could not be opened for writing
  not_written,      // it could not be written (FileSystem::last_fault says why)
};
struct AddOutcome {
  UserAdded result = UserAdded::added;
  // USERS.DIL ended in a part-record, which the new record replaced.
  bool replaced_part_record = false;
};

class Account {
 public:
  // The caller of the visit, with the totals and time limit their drop file
  // gives (EXITINFO.BBS; the other kinds give none). Forgets any record.
  void take_caller(const drop_caller& from);
  const Caller& caller() const { return caller_; }

  // get_user: the first record of USERS.DIL with the caller's name, letter
  // case ignored, becomes theirs. Writes nothing.
  UserFound find(FileSystem& files, const AccountRules& rules);
  // new_user: a record for a caller find did not find, with the whole name
  // and the new caller's points, added under a lock on the whole file;
  // found() is then `added`, or `found` when another node added it first.
  AddOutcome add(FileSystem& files, const AccountRules& rules);

  // Writes into the caller's record as it is on disk now the exempt top-up
  // when due, the credit changed by `change` and held at `lowest` or above,
  // and (bbs_type 1) the visit's totals; record() takes what was written.
  // False when it is not written: the caller has no record, or none of the
  // caller's name is found where the lookup left it or anywhere else.
  bool book(FileSystem& files, const AccountRules& rules, std::int64_t change, std::int16_t lowest);
  // A reward whose booking could not be written, kept for the visit.
  void keep_reward(std::int64_t change);

  // The visit's totals: a file of `kilobytes` booked each way, and minutes
  // added to the time limit. Each stops at its largest value.
  void count_download(std::uint32_t kilobytes);
  void count_upload(std::uint32_t kilobytes);
  void add_minutes(std::int64_t minutes);
  // update_external: the totals of `which` direction and the time limit
  // written in place into the EXITINFO.BBS at `path`; nothing when it is
  // missing.
  void hand_back(FileSystem& files, const std::string& path, Direction which) const;

  UserFound found() const { return found_; }
  const user_rec& record() const { return user_; }  // the caller's record (user)
  std::uint64_t offset() const { return e_user_; }  // where it is in USERS.DIL (e_user)
  // The files and kilobytes uploaded and downloaded (up_f, down_f, up_k,
  // down_k), and those of this visit alone, since the record was found.
  const user_totals& totals() const { return totals_; }
  user_totals this_visit() const;
  std::uint16_t time_limit() const { return tmlimit_; }  // minutes (tmlimit)

 private:
  void take(const user_entry& record, std::uint64_t offset, const AccountRules& rules);
  bool top_up_due(const AccountRules& rules, const user_rec& on_disk) const;

  Caller caller_;
  user_totals totals_;  // the visit's, from the drop file or the record
  user_totals first_;   // totals_ as the record was found (first_up_f, first_down_f)
  std::uint16_t tmlimit_ = 0;
  UserFound found_ = UserFound::not_looked_up;
  user_rec user_;               // the caller's record
  user_totals add_on_;          // its totals as written (bbs_type 1)
  std::uint64_t e_user_ = 0;    // its offset in USERS.DIL
  bool top_up_booked_ = false;  // a booking has written the record, top-up and all
};

// The account's rules from the configuration and the visit's direction.
AccountRules account_rules(const Settings& settings);

// create_user_file: a new USERS.DIL of one placeholder record, made in place;
// false when it cannot be made (FileSystem::last_fault says why).
bool create_users_file(FileSystem& files, int bbs_type);

// The uploader named `up_name` is paid `points`, in credit and in points
// earned, in their own record; nothing when no record has that name.
void pay_uploader(FileSystem& files, int bbs_type, const std::string& up_name, std::int16_t points);

}  // namespace vk
