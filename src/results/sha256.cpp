/*
 * Wraps OpenSSL's digest so that bytes can be added in pieces. The constructor starts it, add
 * takes the pieces in order, and hex ends it and returns 64 lower-case digits; after hex, neither
 * may be called again.
 */
#include "results/sha256.h"

#include <openssl/evp.h>

#include <new>

struct Sha256::Context {
  EVP_MD_CTX* digest = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(digest); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  if (context_->digest == nullptr || EVP_DigestInit_ex(context_->digest, EVP_sha256(), nullptr) != 1) {
    throw std::bad_alloc();
  }
}

// Defined here, where Context is a complete type, as unique_ptr needs to delete it.
Sha256::~Sha256() = default;

void Sha256::add(std::string_view bytes) { EVP_DigestUpdate(context_->digest, bytes.data(), bytes.size()); }

std::string Sha256::hex() {
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->digest, value, &length);
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0x3f becomes "3f".
    text += digits[value[i] >> 4];
    text += digits[value[i] & 15];
  }
  return text;
}
