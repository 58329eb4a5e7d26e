/*
 * Pins down how storage settings are checked, normalized and turned into URLs, without any
 * network. Each test walks a table of inputs and expected results through ObjectStorageConfig. The
 * rules depend on each other: a config counts as configured exactly when it has no problem, and
 * the target is built from the normalized prefix.
 */
#include <gtest/gtest.h>

#include "LorvanCore/Sync/ObjectStorageConfig.h"

namespace {

using LorvanCore::ObjectStorageConfig;

// The defaults are valid, so a case spells out just the fields it is about and a reported problem
// can come only from those.
ObjectStorageConfig config(std::string endpoint, std::string region = "eu01", std::string bucket = "notes",
                           std::string prefix = "miravo", bool pathStyle = true) {
    return {std::move(endpoint), std::move(region), std::move(bucket), std::move(prefix), pathStyle};
}

// Only the first problem is reported, and the order is endpoint, bucket, region: with both bucket
// and region empty, the sentence asks for the bucket.
TEST(StorageConfigTests, ProblemsComeInTheOrderTheFieldsAreAskedFor) {
    const std::string badURL = "That is not a valid http or https URL.";
    const std::string badBucket = "Bucket names are 3–63 lowercase letters, digits, dots and hyphens.";
    struct Case {
        ObjectStorageConfig config;
        std::optional<std::string> problem;
    };
    // Blanks around the endpoint and the region are ignored, but a bucket with a leading space is
    // refused, and one of blanks alone counts as not entered. An endpoint needs http or https, in
    // either case, and a host.
    const Case cases[] = {
        {{"", "", "", "", true}, "Enter the storage endpoint URL."},
        {config(" \t "), "Enter the storage endpoint URL."},
        {config("  https://s3.example.com  "), std::nullopt},
        {config("HTTP://s3.example.com:9000/base"), std::nullopt},
        {config("ftp://s3.example.com"), badURL},
        {config("s3.example.com:9000"), badURL},
        {config("http://"), badURL},
        {config("https://s3.example.com", "", ""), "Enter the bucket name."},
        {config("https://s3.example.com", "eu01", "  "), "Enter the bucket name."},
        {config("https://s3.example.com", "eu01", " notes"), badBucket},
        {config("https://s3.example.com", "   ", "notes"), "Enter the region, such as eu01."},
        {config("https://s3.example.com", " eu01 ", "notes"), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.config.problem(), c.problem) << c.config.endpoint << "|" << c.config.bucket;
        EXPECT_EQ(c.config.isConfigured(), !c.problem);
    }
}

TEST(StorageConfigTests, BucketNameRule) {
    // Three to 63 characters, of which the first must be a lowercase letter or a digit. Dots and
    // hyphens may follow anywhere, even doubled or at the end.
    const std::pair<std::string, bool> cases[] = {
        {"ab", false},
        {"abc", true},
        {std::string(63, 'a'), true},
        {std::string(64, 'a'), false},
        {"Notes", false},
        {"-notes", false},
        {".notes", false},
        {"notes-", true},
        {"notes.", true},
        {"a..b", true},
        {"192.168.1.1", true},
        {"no tes", false},
        {"nötes", false},
        {"no_tes", false},
    };
    for (const auto& [name, valid] : cases) EXPECT_EQ(ObjectStorageConfig::isValidBucket(name), valid) << name;
}

TEST(StorageConfigTests, PrefixTargetAndLocality) {
    // Outer spaces and slashes go, inner double slashes stay, and what is left gets one closing
    // slash; nothing left means no slash either. Tabs are kept, unlike in the endpoint.
    const std::pair<std::string, std::string> prefixes[] = {
        {"", ""}, {"/", ""}, {" / ", ""}, {"team", "team/"}, {"/a/b/", "a/b/"}, {"a//b", "a//b/"},
        {"\tteam", "\tteam/"}, {"Team notes", "Team notes/"},
    };
    for (const auto& [prefix, normalized] : prefixes)
        EXPECT_EQ(config("https://h", "r", "b", prefix).normalizedPrefix(), normalized) << prefix;

    const auto base = config(" https://S3.Example.com ", "eu01", "notes", "/team/");
    EXPECT_EQ(base.target(), "https://s3.example.com|notes|team/");
    auto other = base;
    other.endpoint = "https://s3.example.COM";
    other.region = "us-east-1";
    other.pathStyle = false;
    other.prefix = "team";
    // The target tells whether two configs mean the same place: case in the host, region, address
    // style and outer slashes of the prefix do not matter, while bucket and prefix do.
    EXPECT_EQ(other.target(), base.target());
    other.bucket = "notes2";
    EXPECT_NE(other.target(), base.target());
    // Starts over from base, so that the prefix is the only difference.
    other = base;
    other.prefix = "team/x";
    EXPECT_NE(other.target(), base.target());

    // The host is compared as typed, so LOCALHOST is not local here although target() lowers case.
    // Without a scheme there is no host to compare.
    const std::pair<std::string, bool> locality[] = {
        {"http://localhost:4568", true}, {"http://127.0.0.1", true},  {"http://[::1]:9000", true},
        {"http://LOCALHOST:4568", false}, {"http://10.0.0.1", false}, {"localhost:4568", false},
    };
    for (const auto& [endpoint, local] : locality) EXPECT_EQ(config(endpoint).isLocal(), local) << endpoint;
}

TEST(StorageConfigTests, ObjectURLsInBothStyles) {
    struct Case {
        std::string endpoint;
        bool pathStyle;
        std::string key;
        std::optional<std::string> url;
    };
    // Path style puts the bucket after the endpoint's own path, the other style in front of the
    // host. Slashes in a key are kept, even leading or doubled ones, since they are part of the
    // object's name; a plus becomes %2B so that it cannot be read as a space.
    const Case cases[] = {
        {"https://h:9000/p", true, "miravo/meetings/Team call/transcript.json",
         "https://h:9000/p/notes/miravo/meetings/Team%20call/transcript.json"},
        {"https://h:9000/p", false, "miravo/meetings/Team call/transcript.json",
         "https://notes.h:9000/p/miravo/meetings/Team%20call/transcript.json"},
        {"https://h", true, "", "https://h/notes"},
        {"https://h", false, "", "https://notes.h/"},
        {"https://h/", true, "", "https://h/notes"},
        {"https://h/base/", true, "k", "https://h/base/notes/k"},
        {"https://h", true, "a//b/", "https://h/notes/a//b/"},
        {"https://h", true, "/a", "https://h/notes//a"},
        {"https://h", true, "a+b", "https://h/notes/a%2Bb"},
        {"https://h", true, "-._~", "https://h/notes/-._~"},
        {"https://h", true, "ä", "https://h/notes/%C3%A4"},
        {"  http://h:443  ", true, "k", "http://h:443/notes/k"},
        {"nonsense", true, "k", std::nullopt},
    };
    for (const auto& c : cases) {
        // The config still carries the prefix "miravo", yet "k" ends up at /notes/k: url() takes
        // complete keys and adds no prefix.
        auto cfg = config(c.endpoint);
        cfg.pathStyle = c.pathStyle;
        EXPECT_EQ(cfg.url(c.key), c.url) << c.endpoint << " " << c.key;
    }
}

}  // namespace
