#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "LorvanCore/Sync/FileDigest.h"
#include "LorvanCore/Sync/ObjectStorageConfig.h"
#include "LorvanCore/Sync/ObjectStorageError.h"
#include "LorvanCore/Sync/SigV4.h"

namespace platform {
class HttpClient;
}

namespace LorvanCore {

// What the bucket holds of one object: its size (-1 when a HEAD answer gave none) and its entity tag
// without quotes (empty when a HEAD answer gave none).
struct RemoteObject {
    std::int64_t size = 0;
    std::string etag;
    bool operator==(const RemoteObject&) const = default;
};

// The longest stretch with no bytes moving before a bucket request gives up: for the small requests,
// and for uploads and downloads.
struct StorageIdleTimeouts {
    std::chrono::milliseconds request{std::chrono::seconds(60)};
    std::chrono::milliseconds transfer{std::chrono::seconds(600)};
};

// Our own small REST client for one S3-compatible bucket: every request signed, sent once, no redirect
// followed (a signed request and its keys never go to another host), every answer held in memory
// bounded. Failures are ObjectStorageError, except file errors, which pass through as PlatformError.
// Immutable; copies may be used from any thread at once.
class ObjectStorageClient {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // The largest answer body held in memory: an error document, a listing page, a small object.
    static constexpr std::int64_t maxAnswerBytes = 4 << 20;
    // A listing that passes this many pages is broken, not long.
    static constexpr int maxListingPages = 10000;

    using IdleTimeouts = StorageIdleTimeouts;

    ObjectStorageClient(ObjectStorageConfig config, SigV4::Credentials credentials,
                        platform::HttpClient& http, Clock clock = {}, IdleTimeouts timeouts = {});

    // The client for the configuration with the keys from the keyring; none while the configuration has
    // a problem or a key is missing or empty.
    static std::optional<ObjectStorageClient> fromKeychain(const ObjectStorageConfig& config);

    const ObjectStorageConfig& config() const { return config_; }
    // The key id part of the credentials (the secret stays inside).
    const std::string& accessKeyID() const { return credentials_.accessKeyID; }
    std::string key(std::string_view name) const { return config_.normalizedPrefix() + std::string(name); }

    void checkBucket(std::stop_token stop = {}) const;
    // Streams the file; digests it first when no digest is given. A success answer without the bucket's
    // tag, or with a body no bucket sends, is confirmed by a HEAD of the key before it counts.
    RemoteObject put(const std::filesystem::path& file, std::string_view key, std::string_view contentType,
                     std::optional<FileDigest> digest = std::nullopt, std::stop_token stop = {}) const;
    // Uploads a buffer through a temporary file that is gone afterwards, whatever the outcome.
    RemoteObject put(std::string_view data, std::string_view key, std::string_view contentType,
                     std::stop_token stop = {}) const;
    std::optional<RemoteObject> head(std::string_view key, std::stop_token stop = {}) const;
    std::string get(std::string_view key, std::stop_token stop = {}) const;
    // Writes into a hidden file beside `destination` and renames it into place after a 2xx answer only,
    // and, with `expected`, only when the answer's length and tag (and content, for a plain MD5 tag)
    // are the expected object's.
    void download(std::string_view key, const std::filesystem::path& destination,
                  const std::optional<RemoteObject>& expected = std::nullopt, std::stop_token stop = {}) const;
    std::vector<std::string> list(std::string_view prefix, std::stop_token stop = {}) const;
    // A missing object counts as deleted.
    void deleteObject(std::string_view key, std::stop_token stop = {}) const;

    static bool isPlainMD5(const std::optional<std::string>& etag);
    // A listing's XML text as plain text: numeric references first, then the named ones, "&amp;" last.
    static std::string unescapeXML(std::string_view text);

private:
    struct Answer;
    std::string urlFor(std::string_view key) const;
    Answer send(const std::string& method, const std::string& url, std::string_view payloadHash,
                std::chrono::milliseconds timeout, std::stop_token stop, const platform::HttpHeaders& headers = {},
                const std::filesystem::path* bodyFile = nullptr) const;
    platform::HttpRequest request(const std::string& method, const std::string& url, std::string_view payloadHash,
                                  std::chrono::milliseconds timeout, const platform::HttpHeaders& headers) const;
    [[noreturn]] void fail(const Answer& answer) const;
    RemoteObject confirmStored(std::string_view key, const FileDigest& digest, int status, std::stop_token stop) const;

    ObjectStorageConfig config_;
    SigV4::Credentials credentials_;
    platform::HttpClient* http_;
    Clock clock_;
    IdleTimeouts timeouts_;
};

}  // namespace LorvanCore
