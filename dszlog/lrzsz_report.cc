#include "dszlog/lrzsz_report.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace vk {

namespace {

using Side = LrzszReport::Side;
using Outcome = FileFate::Outcome;

// What a text says.
enum class Says {
  begins,          // a file starts; its name follows
  bytes_sent,      // sz's count: "%7ld/%7ld   BPS:..." while the file goes,
                   // "%7ld   BPS:%ld" once it has gone whole
  bytes_received,  // rz's count: "%7ld/%7ld   BPS:%ld"
  skipped,         // the file named after the text was skipped
  skipped_before,  // the same, the name standing between the text and ": "
  failed,          // the file named after the text (up to ": ", if any) failed
  breaks_off,      // the file under way failed
  complete,        // the whole transfer ended well
  retry,           // an error, retried
};

struct Text {
  std::string_view text;
  Side side;
  Says says;
};

// The texts of lrzsz 0.12.21 (Debian's 0.12.21-10) at verbosity 2, which is
// what -vv gives (and what sz and rz give without -q or -v). Each text may
// stand anywhere in a piece between CRs and LFs: rz runs some on from its
// own "rz waiting to receive.", and more verbose runs glue debugging text
// before them. A piece is taken by the text found first in it.
constexpr Text texts[] = {
    {"Sending: ", Side::send, Says::begins},
    {"Bytes Sent:", Side::send, Says::bytes_sent},
    {"skipped: ", Side::send, Says::skipped},       // "sz: skipped: NAME" (receiver refused)
    {"cannot open ", Side::send, Says::failed},     // "sz: cannot open NAME: REASON"
    {"is not a file: ", Side::send, Says::failed},  // "sz: is not a file: NAME"
    {"security violation: not allowed to upload from ", Side::send, Says::failed},
    {"zsendfdata: bps rate ", Side::send, Says::breaks_off},          // -m: too slow
    {"zsendfdata: reached stop time", Side::send, Says::breaks_off},  // -s
    {"Receiving: ", Side::receive, Says::begins},
    {"Bytes received:", Side::receive, Says::bytes_received},
    {"file exists, skipped: ", Side::receive, Says::skipped},
    {"file name ends with a /, skipped: ", Side::receive, Says::skipped},
    {"file name too long, skipped: ", Side::receive, Says::skipped},
    {"skipping ", Side::receive, Says::skipped_before},  // "skipping NAME: newer file exists"
    {"cannot open ", Side::receive, Says::skipped},      // the file could not be made
    {" removed.", Side::receive, Says::breaks_off},      // "rz: NAME removed." (sender gave up)
    {"Security Violation", Side::receive, Says::breaks_off},  // a name with ".."
    {"caught signal ", Side::send, Says::breaks_off},         // "sz: caught signal 13; exiting"
    {"caught signal ", Side::receive, Says::breaks_off},
    {"Transfer incomplete", Side::send, Says::breaks_off},
    {"Transfer incomplete", Side::receive, Says::breaks_off},
    {"Transfer complete", Side::send, Says::complete},
    {"Transfer complete", Side::receive, Says::complete},
    {"Retry ", Side::send, Says::retry},  // "Retry 0: Got ZCAN", "Retry 0: Bad CRC"
    {"Retry ", Side::receive, Says::retry},
};

// A piece longer than this is taken in parts (no report is nearly as long).
constexpr std::size_t max_piece = 4096;

// Blanks, then a decimal number; *ok false when there are no digits.
std::uint64_t number(std::string_view& s, bool* ok) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  std::uint64_t n = 0;
  std::size_t digits = 0;
  while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') {
    std::uint64_t d = static_cast<std::uint64_t>(s[digits] - '0');
    n = n > (std::numeric_limits<std::uint64_t>::max() - d) / 10
            ? std::numeric_limits<std::uint64_t>::max()
            : n * 10 + d;
    ++digits;
  }
  s.remove_prefix(digits);
  *ok = digits > 0;
  return n;
}

bool skip_text(std::string_view& s, std::string_view text) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  if (s.substr(0, text.size()) != text) return false;
  s.remove_prefix(text.size());
  return true;
}

// The text in `piece` that stands first among those of `side`, with where
// it stands in *at; nothing when the piece holds none. sz's count, which
// most pieces are, is looked for first.
const Text* first_text(std::string_view piece, Side side, std::size_t* at) {
  if (side == Side::send && piece.substr(0, 11) == "Bytes Sent:") {
    *at = 0;
    return &texts[1];
  }
  const Text* found = nullptr;
  *at = std::string_view::npos;
  for (const Text& t : texts) {
    if (t.side != side) continue;
    std::size_t p = piece.find(t.text);
    if (p < *at) {
      *at = p;
      found = &t;
    }
  }
  return found;
}

// The file's name in what follows a refusal or a failure; nothing when a
// "skipping NAME: REASON" has no reason, which is not the text looked for.
std::optional<std::string_view> named_file(std::string_view rest, Says says) {
  if (says == Says::skipped) {
    if (rest.substr(0, 2) == ": ") rest.remove_prefix(2);  // rz's "cannot open: NAME"
    return rest;
  }
  // "NAME: REASON": the name runs to the last ": ".
  std::size_t colon = rest.rfind(": ");
  if (colon != std::string_view::npos) return rest.substr(0, colon);
  if (says == Says::skipped_before) return std::nullopt;
  return rest;
}

}  // namespace

bool names_file(std::string_view path, std::string_view name) {
  if (path == name) return true;
  return path.size() > name.size() && path.substr(path.size() - name.size()) == name &&
         path[path.size() - name.size() - 1] == '/';
}

void LrzszReport::feed(std::string_view text) {
  // The pieces are the same whatever pieces the text comes in.
  while (!text.empty()) {
    std::size_t room = max_piece - pending_.size();
    std::size_t end = text.substr(0, room + 1).find_first_of("\r\n");
    std::size_t used;
    if (end != std::string_view::npos) {
      used = end + 1;  // the piece and its CR or LF
    } else if (text.size() > room) {
      end = used = room;  // a piece at its longest, taken as it stands
    } else {
      pending_.append(text);
      return;
    }
    if (pending_.empty()) {
      line(text.substr(0, end));
    } else {
      pending_.append(text.substr(0, end));
      line(pending_);
      pending_.clear();
    }
    text.remove_prefix(used);
  }
}

void LrzszReport::finish() {
  if (!pending_.empty()) {
    std::string last;
    last.swap(pending_);
    line(last);
  }
  if (busy_) settle(Outcome::failed);
}

std::vector<FileFate> LrzszReport::take() {
  std::vector<FileFate> out;
  out.swap(settled_);
  return out;
}

void LrzszReport::line(std::string_view piece) {
  if (piece.empty()) return;
  std::size_t at = 0;
  const Text* found = first_text(piece, side_, &at);
  if (!found) return;
  std::string_view rest = piece.substr(at + found->text.size());

  switch (found->says) {
    case Says::begins:
      if (busy_) settle(side_ == Side::receive ? Outcome::done : Outcome::failed);
      open(rest);
      break;

    case Says::bytes_sent:
    case Says::bytes_received:
      count(rest);
      break;

    case Says::skipped:
    case Says::skipped_before:
    case Says::failed:
      if (std::optional<std::string_view> name = named_file(rest, found->says))
        settle_named(*name, found->says == Says::failed ? Outcome::failed : Outcome::skipped);
      break;

    case Says::breaks_off:
      if (busy_) settle(Outcome::failed);
      break;

    case Says::complete:
      if (busy_) settle(side_ == Side::receive ? Outcome::done : Outcome::failed);
      break;

    case Says::retry:
      if (busy_) ++current_.errors;
      break;
  }
}

void LrzszReport::count(std::string_view rest) {
  bool ok = false;
  std::uint64_t n = number(rest, &ok);
  if (!ok || !busy_) return;
  current_.bytes = n;
  if (skip_text(rest, "/")) {
    number(rest, &ok);                // the file's size
    if (side_ == Side::send) return;  // sz: still going
  }
  if (!skip_text(rest, "BPS:")) return;
  current_.cps = number(rest, &ok);
  if (side_ == Side::send) settle(Outcome::done);  // sz's last count: the file has gone whole
}

void LrzszReport::settle_named(std::string_view name, Outcome outcome) {
  if (side_ == Side::receive) {
    // rz reads the next file's header only once the last one is whole.
    if (busy_) settle(Outcome::done);
    settle_other(name, outcome);
  } else if (busy_ && names_file(name, current_.name)) {
    // "Sending:" gave the name alone, the refusal gives it as sz was
    // given it: "sz: skipped: /srv/files/FOO.ZIP".
    current_.name = std::string(name);
    settle(outcome);
  } else {
    settle_other(name, outcome);
  }
}

void LrzszReport::open(std::string_view name) {
  busy_ = true;
  current_ = FileFate{};
  current_.name = std::string(name);
}

void LrzszReport::settle(Outcome outcome) {
  current_.outcome = outcome;
  if (!current_.name.empty()) settled_.push_back(std::move(current_));  // names no file
  current_ = FileFate{};
  busy_ = false;
}

void LrzszReport::settle_other(std::string_view name, Outcome outcome) {
  if (name.empty()) return;
  FileFate f;
  f.name = std::string(name);
  f.outcome = outcome;
  settled_.push_back(std::move(f));
}

}  // namespace vk
