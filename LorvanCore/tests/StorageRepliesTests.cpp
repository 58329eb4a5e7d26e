/*
 * Checks, without a server, the two pieces the storage client builds on: digests of files and
 * buffers, and the step from an HTTP status and body to an error. The digest test compares both
 * ways of hashing with each other and with known values. The error test runs a table of answers
 * through from and describe, which must agree on the sentence, and then tries the tag search under
 * them by itself.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "LorvanCore/Sync/FileDigest.h"
#include "LorvanCore/Sync/ObjectStorageError.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace {

using LorvanCore::FileDigest;
using LorvanCore::ObjectStorageError;

// A new generator with a fixed seed on each call, so every run hashes the same bytes and a failure
// can be repeated.
std::string randomBytes(std::size_t size) {
    std::mt19937 generator(7);
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(generator());
    return bytes;
}

TEST(FileDigestTests, FilesAndBuffersAgreeAcrossChunkBoundaries) {
    platform::testing::ScratchFolder folder("digest");
    // Nothing, one byte, exactly 1 MiB and one byte more: the sizes at which a loop that reads in
    // pieces could drop or repeat data.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1 << 20}, std::size_t{(1 << 20) + 1}}) {
        const std::string bytes = randomBytes(size);
        const auto path = folder.path() / ("f" + std::to_string(size));
        std::ofstream(path, std::ios::binary) << bytes;
        const FileDigest fromFile = FileDigest::of(path);
        // The string_view is needed: a std::string converts to a path as well, so the call would
        // be ambiguous.
        EXPECT_EQ(fromFile, FileDigest::of(std::string_view(bytes))) << size;
        EXPECT_EQ(fromFile.size, static_cast<std::int64_t>(size));
        EXPECT_EQ(fromFile.sha256.size(), 64u);
        EXPECT_EQ(fromFile.md5.size(), 32u);
    }
    const auto empty = FileDigest::of(std::string_view());
    EXPECT_EQ(empty.sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(empty.md5, "d41d8cd98f00b204e9800998ecf8427e");
    // Encodes the 16 raw bytes of the digest, which gives 24 characters, and not the 32 hex
    // digits.
    EXPECT_EQ(empty.md5Base64(), "1B2M2Y8AsgTpgAmY7PhCfg==");
    FileDigest upper = empty;
    // Hex digits in either case stand for the same bytes, so the Base64 form must not change.
    upper.md5 = "D41D8CD98F00B204E9800998ECF8427E";
    EXPECT_EQ(upper.md5Base64(), empty.md5Base64());
    upper.md5 = "d41";  // odd: the last digit is ignored, nothing is read past the end
    // The one whole byte, d4, is 11010100 in bits. Its first six, 110101, give "1", and the last
    // two, filled up with zeros, give "A".
    EXPECT_EQ(upper.md5Base64(), "1A==");
    EXPECT_THROW(FileDigest::of(folder.path() / "missing"), platform::PlatformError);
    EXPECT_THROW(FileDigest::of(folder.path()), platform::PlatformError);  // a folder cannot be read
}

TEST(StorageRepliesTests, AnswersBecomeSentences) {
    const std::string bucket = "notes";
    // Leaves the Message element out when there is no text, for the rows where the sentence has to
    // do without the server's words.
    const auto xml = [](std::string code, std::string message = {}) {
        std::string body = "<?xml version=\"1.0\"?><Error><Code>" + code + "</Code>";
        if (!message.empty()) body += "<Message>" + message + "</Message>";
        return body + "</Error>";
    };
    struct Case {
        int status;
        std::string body;
        std::optional<std::string> code;
        std::string message;
    };
    // A known code decides the sentence and the server's own text is dropped. Otherwise the status
    // does: 301 points to region or address style whatever the code, 403 to the keys, and 404 to
    // the bucket only if there is no code, since NoSuchKey is about an object. The rest quote the
    // first Message as it stands, with &amp; not decoded. A body that is not valid UTF-8 yields no
    // code at all, although it contains a Code element.
    const Case cases[] = {
        {403, xml("SignatureDoesNotMatch", "x"), "SignatureDoesNotMatch", "The secret key does not match the access key."},
        {403, xml("InvalidAccessKeyId"), "InvalidAccessKeyId", "The bucket does not know this access key."},
        {404, xml("NoSuchBucket", "gone"), "NoSuchBucket", "There is no bucket called \u201cnotes\u201d at this endpoint."},
        {404, "", std::nullopt, "There is no bucket called \u201cnotes\u201d at this endpoint."},
        {400, xml("AuthorizationHeaderMalformed"), "AuthorizationHeaderMalformed",
         "The bucket is in another region, or wants the other address style."},
        {301, xml("Whatever"), "Whatever", "The bucket is in another region, or wants the other address style."},
        {301, "", std::nullopt, "The bucket is in another region, or wants the other address style."},
        {403, xml("RequestTimeTooSkewed"), "RequestTimeTooSkewed",
         "This computer's clock is too far off for the server to accept the request."},
        {403, xml("AccessDenied"), "AccessDenied", "These keys may not use the bucket \u201cnotes\u201d."},
        {403, "", std::nullopt, "These keys may not use the bucket \u201cnotes\u201d."},
        {404, xml("NoSuchKey", "The key does not exist."), "NoSuchKey", "The server answered 404: The key does not exist."},
        {500, "", std::nullopt, "The server answered 500."},
        {503, xml("SlowDown"), "SlowDown", "The server answered 503."},
        {400, xml("Odd", "a &amp; b"), "Odd", "The server answered 400: a &amp; b"},
        {400, "<Code>First</Code><Message>one</Message><Code>Second</Code><Message>two</Message>", "First",
         "The server answered 400: one"},
        {500, "\xff\xfe<Code>X</Code>", std::nullopt, "The server answered 500."},
    };
    for (const auto& c : cases) {
        const auto error = ObjectStorageError::from(c.status, c.body, bucket);
        EXPECT_EQ(error, ObjectStorageError(c.status, c.code, c.message)) << c.body;
        EXPECT_EQ(error.errorDescription(), c.message);
        EXPECT_EQ(ObjectStorageError::describe(c.status, c.body, bucket), c.message);
    }
    // The search is for the exact opening tag, so one with attributes is not found. Without a
    // closing tag there is no value either, and blanks inside the element are kept.
    EXPECT_EQ(ObjectStorageError::tag("Code", "<Code a=\"1\">X</Code>"), std::nullopt);
    EXPECT_EQ(ObjectStorageError::tag("Code", "<Code>X"), std::nullopt);
    EXPECT_EQ(ObjectStorageError::tag("Code", "<Code> X </Code>"), " X ");
}

}  // namespace
