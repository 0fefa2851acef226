#pragma once

#include <string_view>

namespace headless {

// Whether `text` matches `pattern` as a whole: `*` matches any run of characters (none
// included; slashes and leading dots too), `?` exactly one character, and every other
// character itself (`[` and `\` included: there are no bracket expressions and no escapes).
// A character is a UTF-8 sequence; a byte that does not start or continue one is a character
// of its own, and so is a NUL byte. A pattern may name up to 127 different non-ASCII
// characters (NUL included) as literals; one that names more matches nothing.
//
// The matching is POSIX fnmatch. Any thread may call it; the process's locale is not used
// or changed.
bool GlobMatch(std::string_view pattern, std::string_view text);

}  // namespace headless
