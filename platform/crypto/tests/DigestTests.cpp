/*
 * Checks the digests, HMAC-SHA256 and hex output against fixed expected strings. Results are
 * compared as hex text, so the hashing tests also rely on hexString, which has its own test at the
 * end. The streaming test compares split input with the one-shot function, whose result for "abc"
 * the vector test pins to a fixed value.
 */
#include <gtest/gtest.h>

#include "platform/crypto/Digest.h"

namespace {

using platform::crypto::Digest;
using platform::crypto::hexString;

std::string hex(const platform::crypto::Bytes& bytes) {
    return hexString(bytes);
}

// Published test vectors (FIPS 180 examples, RFC 1321, RFC 4231).
TEST(DigestTests, KnownVectors) {
    struct Case {
        Digest::Algorithm algorithm;
        std::string message;
        std::string expected;
    };
    const std::vector<Case> cases{
        {Digest::Algorithm::sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {Digest::Algorithm::sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {Digest::Algorithm::sha256, std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {Digest::Algorithm::sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        // RFC 1321's test suite.
        {Digest::Algorithm::md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {Digest::Algorithm::md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {Digest::Algorithm::md5, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        Digest digest(c.algorithm);
        digest.update(c.message);
        const auto bytes = digest.finish();
        EXPECT_EQ(bytes.size(), Digest::length(c.algorithm));
        // Only the first eight characters are printed, since one message is a million characters
        // long.
        EXPECT_EQ(hex(bytes), c.expected) << c.message.substr(0, 8);
    }
    // Index 1 must stay the SHA-256 case for "abc"; an entry inserted before it breaks this check.
    EXPECT_EQ(hex(platform::crypto::sha256("abc")), cases[1].expected);
}

TEST(DigestTests, PiecesHashAsTheWholeAndFinishStartsOver) {
    const std::string message = "The quick brown fox jumps over the lazy dog, twice: the quick brown fox.";
    const std::string whole = hex(platform::crypto::sha256(message));
    // Both ends are included, so the first and last rounds feed one empty piece. The 72-byte
    // message is longer than SHA-256's 64-byte block, so the cuts fall on both sides of a block
    // boundary.
    for (std::size_t cut = 0; cut <= message.size(); ++cut) {
        Digest digest(Digest::Algorithm::sha256);
        digest.update(message.substr(0, cut));
        digest.update(message.data() + cut, message.size() - cut);
        ASSERT_EQ(hex(digest.finish()), whole) << cut;
        // The same object is fed again without being rebuilt: a leftover from the first message
        // would change this hash.
        digest.update("abc");
        ASSERT_EQ(hex(digest.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    }
}

TEST(DigestTests, HmacSHA256MatchesRfc4231) {
    struct Case {
        std::string key;
        std::string data;
        std::string expected;
    };
    const std::vector<Case> cases{
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        // A key longer than the block is hashed first.
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const auto& c : cases) EXPECT_EQ(hex(platform::crypto::hmacSHA256(c.key, c.data)), c.expected) << c.data;
}

TEST(DigestTests, HexStringIsLowerCaseTwoDigitsPerByte) {
    // 0x00 and 0x0f show that leading zeros are kept.
    EXPECT_EQ(hexString(std::vector<std::uint8_t>{0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
    EXPECT_EQ(hexString(std::vector<std::uint8_t>{}), "");
}

}  // namespace
