#pragma once

#include <string_view>

namespace headless {

// Whether `text` matches `pattern` as a whole: `*` matches any run of characters (none
// included), `?` exactly one character (a whole UTF-8 sequence), and every other
// character itself.
bool GlobMatch(std::string_view pattern, std::string_view text);

}  // namespace headless
