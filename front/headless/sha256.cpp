/*
 * Computes SHA-256 over an OpenSSL EVP digest context, and any failure sticks. A failed library
 * call, or use after Finish, sets m_failed, and Finish then returns nullopt. Hex and ToHex turn a
 * digest into lower-case text.
 */
#include "sha256.h"

#include <openssl/evp.h>

namespace headless {

void Sha256::ContextFree::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Sha256::Sha256() : m_context(EVP_MD_CTX_new()) {
  // A null context or a failed init is recorded here. Update then does nothing, and Finish returns
  // nullopt.
  m_failed = !m_context || EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1;
}

Sha256::~Sha256() = default;

void Sha256::Update(std::span<const std::uint8_t> bytes) {
  if (m_finished) m_failed = true;
  if (m_failed || bytes.empty()) return;
  m_failed = EVP_DigestUpdate(m_context.get(), bytes.data(), bytes.size()) != 1;
}

std::optional<Sha256::Digest> Sha256::Finish() {
  const bool again = m_finished;
  m_finished = true;
  // A second Finish fails too, and the object stays failed.
  if (m_failed || again) {
    m_failed = true;
    return std::nullopt;
  }
  Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(m_context.get(), digest.data(), &length) != 1 || length != digest.size()) {
    m_failed = true;
    return std::nullopt;
  }
  return digest;
}

std::string Sha256::Hex(std::span<const std::uint8_t> bytes) {
  Sha256 hash;
  hash.Update(bytes);
  const auto digest = hash.Finish();
  return digest ? ToHex(*digest) : std::string();
}

std::string Sha256::ToHex(const Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(2 * digest.size());
  for (std::uint8_t b : digest) {
    // High nibble first, so the byte 0x3A gives "3a".
    s += kDigits[b >> 4];
    s += kDigits[b & 0x0F];
  }
  return s;
}

}  // namespace headless
