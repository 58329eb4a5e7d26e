/*
 * Wraps OpenSSL's EVP hashing in a streaming object and adds one-shot SHA-256, HMAC-SHA256 and hex
 * helpers. The constructor readies a context for the chosen algorithm, update feeds it, and finish
 * returns the hash and readies the same context again. OpenSSL failures surface as exceptions.
 */
#include "platform/crypto/Digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <new>
#include <stdexcept>

namespace platform::crypto {

namespace {

const EVP_MD* method(Digest::Algorithm algorithm) {
    switch (algorithm) {
    case Digest::Algorithm::sha1: return EVP_sha1();
    case Digest::Algorithm::md5: return EVP_md5();
    case Digest::Algorithm::sha256: break;
    }
    return EVP_sha256();
}

}  // namespace

// EVP_MD_CTX_free accepts null, so a failed allocation needs no special case when the constructor
// throws.
struct Digest::Context {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(md); }
};

Digest::Digest(Algorithm algorithm) : context_(std::make_unique<Context>()), algorithm_(algorithm) {
    // Only an allocation inside OpenSSL can fail here.
    if (!context_->md || EVP_DigestInit_ex(context_->md, method(algorithm_), nullptr) != 1) throw std::bad_alloc();
}

// Defined here because unique_ptr must see the complete Context to delete it. A moved-from Digest
// has a null context_, so assign to it before calling update or finish again.
Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::update(const void* data, std::size_t size) {
    if (size > 0 && EVP_DigestUpdate(context_->md, data, size) != 1)
        throw std::runtime_error("the digest could not take more data");
}

Bytes Digest::finish() {
    // EVP_MAX_MD_SIZE fits the largest OpenSSL digest; length then trims the buffer, to 20 bytes
    // for SHA-1.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->md, out.data(), &length) != 1 ||
        EVP_DigestInit_ex(context_->md, method(algorithm_), nullptr) != 1)
        throw std::runtime_error("the digest could not be finished");
    out.resize(length);
    return out;
}

std::size_t Digest::length(Algorithm algorithm) {
    switch (algorithm) {
    case Algorithm::sha1: return 20;
    case Algorithm::md5: return 16;
    case Algorithm::sha256: break;
    }
    return 32;
}

Bytes sha256(std::string_view data) {
    Digest digest(Digest::Algorithm::sha256);
    digest.update(data);
    return digest.finish();
}

Bytes hmacSHA256(std::string_view key, std::string_view data) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(), &length))
        throw std::runtime_error("HMAC-SHA256 failed");
    out.resize(length);
    return out;
}

std::string hexString(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        // The high half goes first: 0xa0 gives digits[10] and digits[0], so "a0".
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

}  // namespace platform::crypto
