#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace LorvanCore {

// Where meetings are backed up: a storage bucket, assembled by the settings member by member. The keys
// are not part of it: they live in the keyring under the two accounts below.
struct ObjectStorageConfig {
    std::string endpoint;
    std::string region;
    std::string bucket;
    std::string prefix;
    bool pathStyle = true;
    bool operator==(const ObjectStorageConfig&) const = default;

    // The keychain accounts of the bucket's two keys.
    static constexpr const char* accessKeyAccount = "object-storage-access-key-id";
    static constexpr const char* secretKeyAccount = "object-storage-secret-access-key";

    // The first thing the user must fix, in the order the settings pane asks for the fields; none when
    // the configuration can be used.
    std::optional<std::string> problem() const;
    bool isConfigured() const { return !problem(); }
    // The endpoint's host is this machine (a bucket on the loopback address).
    bool isLocal() const;
    // The object-key prefix: empty, or the typed folder without outer slashes and spaces plus one "/".
    std::string normalizedPrefix() const;
    // The bucket location a sync ledger belongs to: trimmed lower-cased endpoint, bucket, prefix.
    std::string target() const;
    // The request URL of an object key (the bucket's own URL for ""): each piece of the key between
    // slashes percent-encoded, the bucket in the path or in front of the host. None when the endpoint
    // gives no URL. The endpoint's query, fragment and user part are not carried over.
    std::optional<std::string> url(std::string_view key) const;

    static bool isValidBucket(std::string_view name);
};

}  // namespace LorvanCore
