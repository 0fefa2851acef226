// Glob patterns of the checks and the SHA-256 of `expect file`.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glob.h"
#include "sha256.h"

namespace headless {
namespace {

TEST(Glob, StarQuestionMarkAndEverythingElseLiteral) {
  const struct {
    std::string pattern, text;
    bool match;
  } cases[] = {
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"*", "anything at all", true},
      {"**", "x", true},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c", "abbc", false},
      {"?", "", false},
      {"*?", "", false},
      {"a*c", "abxc", true},
      {"a*c", "abxcd", false},
      {"a*b*c", "aXbYbZc", true},
      {"*.raw", "x.raw.raw", true},
      {"*.raw", "x.raw.bmp", false},
      {"Image Quality = *", "Image Quality = 87", true},
      {"exact", "Exact", false},
      {"[ab]", "[ab]", true},  // no character classes
      {"[ab]", "a", false},
      {"\\*", "\\anything", true},  // no escapes: the backslash is itself
      {"?", "\xC3\xA9", true},      // one character, two bytes in UTF-8
      {"??", "\xC3\xA9", false},
      {"caf?", "caf\xC3\xA9", true},
      {"To use other functions, please make sure the connection. ",
       "To use other functions, please make sure the connection. ", true},
      {"To use other functions, please make sure the connection.",
       "To use other functions, please make sure the connection. ", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GlobMatch(c.pattern, c.text), c.match) << "pattern \"" << c.pattern << "\" text \"" << c.text << "\"";
}

// What the usual shell-pattern options would change: a `*` or `?` stopping at a slash or a
// leading dot, bracket expressions, escapes, strings cut at a NUL byte; and non-ASCII
// characters taken for one another.
TEST(Glob, NoPathRulesNoBracketsNoEscapesAndNulIsACharacter) {
  using namespace std::string_literals;
  const struct {
    std::string pattern, text;
    bool match;
  } cases[] = {
      {"*", ".hidden", true},
      {"?hidden", ".hidden", true},
      {"a*b", "a/x/.y/b", true},
      {"a?b", "a/b", true},
      {"*.qs", "dir/.x.qs", true},
      {"[", "[", true},
      {"[!a]", "[!a]", true},
      {"[!a]", "b", false},
      {"[[:digit:]]", "[[:digit:]]", true},
      {"[[:digit:]]", "7", false},
      {"]", "]", true},
      {"\\", "\\", true},
      {"a\\?", "a\\x", true},
      {"a\\?", "a?", false},
      {"a?c", "a\0c"s, true},
      {"a", "a\0"s, false},
      {"a\0*"s, "a\0bc"s, true},
      {"a\0*"s, "a", false},
      {"?", "\xFF", true},  // not UTF-8: one byte, one character
      {"caf\xC3\xA9", "caf\xC3\xA8", false},
      {"*\xC3\xA9", "\xC3\xA8\xC3\xA9", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GlobMatch(c.pattern, c.text), c.match) << "pattern \"" << c.pattern << "\" text \"" << c.text << "\"";

  // Up to 127 different non-ASCII characters in a pattern: U+0100, U+0101, ... in UTF-8.
  const auto distinct = [](int count) {
    std::string s;
    for (int i = 0; i < count; ++i) {
      const int cp = 0x100 + i;
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
  };
  EXPECT_TRUE(GlobMatch(distinct(127), distinct(127)));
  EXPECT_FALSE(GlobMatch(distinct(127), distinct(126) + "?"));
  EXPECT_FALSE(GlobMatch(distinct(128), distinct(128)));
}

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(Sha256, KnownAnswers) {
  const struct {
    std::string input, digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      // 55, 56 and 64 bytes: the padding's edges.
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const auto& c : cases) EXPECT_EQ(Sha256::Hex(Bytes(c.input)), c.digest) << c.input.size() << " bytes";
}

TEST(Sha256, PiecesGiveTheSameDigestAsTheWhole) {
  // A million 'a' fed in uneven pieces.
  const std::vector<std::uint8_t> chunk(1000, 'a');
  Sha256 h;
  std::size_t fed = 0;
  for (std::size_t piece = 1; fed < 1000000; piece = piece % 997 + 7) {
    const std::size_t n = std::min({piece, chunk.size(), 1000000 - fed});
    h.Update({chunk.data(), n});
    fed += n;
  }
  const auto digest = h.Finish();
  ASSERT_TRUE(digest);
  EXPECT_EQ(Sha256::ToHex(*digest), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_FALSE(h.Finish()) << "a stream ends with its digest";
}

}  // namespace
}  // namespace headless
