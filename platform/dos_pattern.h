// DOS file-name patterns: '*' and '?' with the rules of find-first.
#pragma once

#include <string_view>

namespace vk {

// True when `name` matches the DOS pattern, ignoring letter case.
// The pattern and the name are split at their last '.' into a name part and
// an extension; in each part '?' matches one character or nothing at the end
// of the part, and '*' matches the rest of the part. "*.*" matches every
// name, "FOO.*" matches FOO and FOO.ZIP, "*" matches names without a dot.
bool dos_match(std::string_view pattern, std::string_view name);

}  // namespace vk
