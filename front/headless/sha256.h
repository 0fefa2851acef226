#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX

namespace headless {

// SHA-256 of a byte stream fed in pieces (for `expect file ... sha256`), computed by the
// system's crypto library (OpenSSL's EVP digests). One object per stream, used by one
// thread at a time.
class Sha256 {
 public:
  static constexpr std::size_t kDigestBytes = 32;
  using Digest = std::array<std::uint8_t, kDigestBytes>;

  // Starts an empty stream. Should the library fail to set one up (out of memory), Finish()
  // reports it.
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Adds the next piece of the stream; `bytes` is only read during the call.
  void Update(std::span<const std::uint8_t> bytes);
  // The digest of everything fed so far, or nullopt when the library failed at any step.
  // Ends the stream: an Update or Finish after it makes this object's next Finish nullopt.
  std::optional<Digest> Finish();

  // The digest of `bytes` in lower-case hexadecimal; empty when the library failed.
  static std::string Hex(std::span<const std::uint8_t> bytes);
  // 64 lower-case hexadecimal digits.
  static std::string ToHex(const Digest& digest);

 private:
  struct ContextFree {
    void operator()(evp_md_ctx_st* context) const;
  };
  std::unique_ptr<evp_md_ctx_st, ContextFree> m_context;
  bool m_failed = false;
  bool m_finished = false;
};

}  // namespace headless
