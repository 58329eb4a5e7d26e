#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::crypto {

using Bytes = std::vector<std::uint8_t>;

// A message digest fed piece by piece (the platform's streaming hash functions, over OpenSSL).
class Digest {
public:
    // SHA-1 and MD5 only name content where a format fixed them (git blob ids, an upload's Content-MD5
    // check); they protect nothing.
    enum class Algorithm { sha1, sha256, md5 };

    explicit Digest(Algorithm algorithm);
    ~Digest();
    Digest(Digest&&) noexcept;
    Digest& operator=(Digest&&) noexcept;
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    Algorithm algorithm() const { return algorithm_; }
    void update(const void* data, std::size_t size);
    void update(std::string_view data) { update(data.data(), data.size()); }
    // The digest of everything fed so far; the object then starts over, empty.
    Bytes finish();

    static std::size_t length(Algorithm algorithm);  // 20, 32 or 16 bytes

private:
    struct Context;
    std::unique_ptr<Context> context_;
    Algorithm algorithm_;
};

// One-shot SHA-256 of a whole message.
Bytes sha256(std::string_view data);
// HMAC-SHA256 of `data` under `key` (32 bytes).
Bytes hmacSHA256(std::string_view key, std::string_view data);
// Lower-case hexadecimal, two digits per byte.
std::string hexString(std::span<const std::uint8_t> bytes);

}  // namespace platform::crypto
