#include "glob.h"

#include <fnmatch.h>
#include <locale.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace headless {

namespace {

// fnmatch under a UTF-8 character type also accepts a byte-by-byte match (glibc: "??"
// matches a two-byte "é"), so `?` would not be one character. Instead every character is
// written as one byte and matched under the C character type: ASCII characters stand for
// themselves, and each non-ASCII character (or NUL) the pattern names gets a byte of its own
// from 0x81..0xFF; every other such character of the text is 0x80, which no pattern literal
// uses.
constexpr unsigned char kOtherCharacter = 0x80;
constexpr std::size_t kMaxNamedCharacters = 0xFF - kOtherCharacter;

// Length of the UTF-8 sequence starting at text[i] (1 for a stray byte).
std::size_t CharLength(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const std::size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  std::size_t len = 1;
  while (len < n && i + len < text.size() && (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80) ++len;
  return len;
}

// A character fnmatch can take as it is: ASCII other than NUL.
bool IsPlain(std::string_view ch) {
  return ch.size() == 1 && ch[0] != '\0' && static_cast<unsigned char>(ch[0]) < 0x80;
}

class CharacterCodes {
 public:
  // The byte for a character the pattern names; nullopt when there is no byte left.
  std::optional<char> Name(std::string_view ch) {
    const auto at = std::find(m_named.begin(), m_named.end(), ch);
    if (at != m_named.end()) return Code(static_cast<std::size_t>(at - m_named.begin()));
    if (m_named.size() == kMaxNamedCharacters) return std::nullopt;
    m_named.push_back(ch);
    return Code(m_named.size() - 1);
  }
  // The byte for a character of the text.
  char Find(std::string_view ch) const {
    const auto at = std::find(m_named.begin(), m_named.end(), ch);
    return at != m_named.end() ? Code(static_cast<std::size_t>(at - m_named.begin()))
                               : static_cast<char>(kOtherCharacter);
  }

 private:
  static char Code(std::size_t index) { return static_cast<char>(kOtherCharacter + 1 + index); }
  std::vector<std::string_view> m_named;
};

// The C character type, for the calling thread during the scope (null when it cannot be made:
// then the thread's own is used).
class CCharacterType {
 public:
  CCharacterType()
      : m_locale(::newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr))),
        m_previous(m_locale != kNone ? ::uselocale(m_locale) : kNone) {}
  CCharacterType(const CCharacterType&) = delete;
  CCharacterType& operator=(const CCharacterType&) = delete;
  ~CCharacterType() {
    if (m_previous != kNone) ::uselocale(m_previous);
    if (m_locale != kNone) ::freelocale(m_locale);
  }

 private:
  static inline const locale_t kNone = static_cast<locale_t>(nullptr);
  locale_t m_locale;
  locale_t m_previous;
};

}  // namespace

bool GlobMatch(std::string_view pattern, std::string_view text) {
  CharacterCodes codes;
  std::string fnPattern;
  fnPattern.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size();) {
    const std::string_view ch = pattern.substr(i, CharLength(pattern, i));
    i += ch.size();
    if (ch == "[") {
      fnPattern += "[[]";  // the bracket expression that matches a `[` alone
    } else if (IsPlain(ch)) {
      fnPattern += ch;  // `*` and `?` keep their meaning; FNM_NOESCAPE makes `\` ordinary
    } else {
      const auto code = codes.Name(ch);
      if (!code) return false;
      fnPattern += *code;
    }
  }
  std::string fnText;
  fnText.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::string_view ch = text.substr(i, CharLength(text, i));
    i += ch.size();
    fnText += IsPlain(ch) ? ch[0] : codes.Find(ch);
  }

  const CCharacterType byteCharacters;
  return ::fnmatch(fnPattern.c_str(), fnText.c_str(), FNM_NOESCAPE) == 0;
}

}  // namespace headless
