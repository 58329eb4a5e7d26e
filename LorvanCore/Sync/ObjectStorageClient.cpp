/*
 * Talks to an S3-compatible bucket: each operation builds a URL, has request sign it, and judges
 * the answer's status itself. Most go through send, which caps the answer held in memory and turns
 * transport failures into ObjectStorageError; download signs its own request because its body goes
 * to disk. Uploads are checked against a digest of the bytes sent, with a HEAD as second opinion
 * when the answer does not look like a bucket's. Downloads reach their destination only after they
 * match what was recorded. Tags are compared without their quotes throughout.
 */
#include "LorvanCore/Sync/ObjectStorageClient.h"

#include <cerrno>
#include <charconv>
#include <fstream>
#include <set>
#include <system_error>

#include "LorvanCore/Services/Log.h"
#include "LorvanCore/Settings/CredentialStore.h"
#include "platform/crypto/Digest.h"
#include "platform/foundation/IgnoringFailure.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UUID.h"
#include "platform/http/HttpClient.h"

namespace LorvanCore {

namespace {

// HTTP sends an ETag in quotes; stripping them on every path lets tags from PUT, HEAD and GET be
// compared as plain strings.
std::string withoutQuotes(std::string_view text) {
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    return std::string(text);
}

// A decimal 64-bit integer with an optional sign and nothing around it.
std::optional<std::int64_t> strictInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars takes a minus sign of its own, so without this test "--5" would lose one sign
    // here, parse as -5 and be negated to 5.
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Overflow and trailing characters both give none: "12a" is refused rather than read as 12.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return negative ? -value : value;
}

// Expects a code point that numericReference has already checked; surrogates are not caught here.
// U+00E9 takes the two-byte branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The character a numeric reference ("#39", "#x27") stands for; none when it is not one XML allows.
std::optional<char32_t> numericReference(std::string_view name) {
    if (name.size() < 2 || name.front() != '#') return std::nullopt;
    name.remove_prefix(1);
    int base = 10;
    // XML allows only the lower-case x. For "#x27" the base becomes 16 and "27" is left, which
    // parses to 39, the apostrophe.
    if (name.front() == 'x') {
        base = 16;
        name.remove_prefix(1);
    }
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), value, base);
    // "#x" leaves no digits and is refused here, as are stray characters and values beyond 32
    // bits.
    if (name.empty() || ec != std::errc() || end != name.data() + name.size()) return std::nullopt;
    // Zero, surrogates and anything above U+10FFFF have no valid UTF-8 form, so appendUTF8 must
    // not see them.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(value);
}

// Owns a path, not an open file: whatever lies there when the scope ends is removed, also when an
// exception ends it. After download has renamed its file away there is nothing left to remove,
// which is no error. Copying is off because two owners would both delete the same path.
class TemporaryFile {
public:
    explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove(path_, ignored);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace

// send returns this for refusals too, because some callers accept a status outside 2xx: head and
// deleteObject both give 404 a meaning of its own. Every caller therefore has to test the status
// before using the body.
struct ObjectStorageClient::Answer {
    int status = 0;
    platform::HttpHeaders headers;
    std::string body;
    bool ok() const { return status >= 200 && status <= 299; }
};

// Only the address of the HTTP client is kept, so it must outlive this object and its copies.
ObjectStorageClient::ObjectStorageClient(ObjectStorageConfig config, SigV4::Credentials credentials,
                                         platform::HttpClient& http, Clock clock, IdleTimeouts timeouts)
    : config_(std::move(config)),
      credentials_(std::move(credentials)),
      http_(&http),
      clock_(std::move(clock)),
      timeouts_(timeouts) {
    if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
}

// Sends no request: it returns none for a faulty configuration or a missing or empty key, while
// keys the bucket refuses show up only at the first operation.
std::optional<ObjectStorageClient> ObjectStorageClient::fromKeychain(const ObjectStorageConfig& config) {
    if (config.problem()) return std::nullopt;
    const auto accessKey = CredentialStore::get(ObjectStorageConfig::accessKeyAccount);
    if (!accessKey || accessKey->empty()) return std::nullopt;
    const auto secret = CredentialStore::get(ObjectStorageConfig::secretKeyAccount);
    if (!secret || secret->empty()) return std::nullopt;
    return ObjectStorageClient(config, {*accessKey, *secret}, platform::HttpClient::shared());
}

// An empty key addresses the bucket itself, which checkBucket and list rely on. The error carries
// status 0 because no answer exists.
std::string ObjectStorageClient::urlFor(std::string_view key) const {
    auto url = config_.url(key);
    if (!url) throw ObjectStorageError(0, std::nullopt, "The storage endpoint is not a valid URL.");
    return *url;
}

platform::HttpRequest ObjectStorageClient::request(const std::string& method, const std::string& url,
                                                   std::string_view payloadHash, std::chrono::milliseconds timeout,
                                                   const platform::HttpHeaders& headers) const {
    platform::HttpRequest request;
    request.method = method;
    request.url = url;
    request.headers = headers;
    request.timeout = timeout;
    // The signature covers the host and path, so it would not hold at another address. A redirect
    // comes back as a 3xx answer, which ok() counts as a refusal.
    request.followRedirects = false;
    // Method, URL and the caller's headers have to be in place before this call, since the
    // signature is computed from them. The clock matters as well: the signature carries its time,
    // and a server refuses one too far from its own.
    SigV4::sign(request, payloadHash, credentials_, config_.region, "s3", clock_());
    // Sent exactly as signed: libcurl would leave out a default port the URL names.
    request.headers.set("Host", SigV4::hostValue(url));
    return request;
}

namespace {

// What the user reads of a failure below HTTP; libcurl's own text goes to the log only.
std::string transportSentence(const platform::PlatformError& error) {
    using Code = platform::URLErrorCode;
    switch (error.urlCode().value_or(Code::unknown)) {
        case Code::timedOut:
            return "The request timed out.";
        case Code::cannotFindHost:
            return "The host name could not be found.";
        case Code::dnsLookupFailed:
            return "The proxy's host name could not be found.";
        case Code::cannotConnectToHost:
            return "Nothing accepted a connection at that address and port.";
        case Code::networkConnectionLost:
            return "The connection closed before the answer was complete.";
        case Code::secureConnectionFailed:
            return "A secure connection could not be set up.";
        case Code::serverCertificateUntrusted:
            return "The server's certificate is not trusted.";
        case Code::cannotDecodeContentData:
            return "The answer could not be decoded.";
        case Code::dataLengthExceedsMaximum:
            return "This computer ran out of memory for the answer.";
        case Code::badURL:
            return "The address is not valid.";
        default:
            return "The connection failed.";
    }
}

// Returns the error instead of throwing it, so callers write the throw themselves. Status 0 marks
// a failure without an HTTP answer; the numeric transport code is kept as the error's code.
ObjectStorageError unreachable(const platform::PlatformError& error, const std::string& method) {
    Log::file("storage: " + method + " failed below HTTP: " + error.logDescription());
    // An answer that is not HTTP at all (another protocol on the port, or HTTP/0.9) is not an endpoint
    // out of reach.
    if (error.isURL(platform::URLErrorCode::badServerResponse) || error.isURL(platform::URLErrorCode::unsupportedURL))
        return ObjectStorageError(0, std::nullopt, "The storage endpoint did not answer over HTTP.");
    return ObjectStorageError(0, std::to_string(error.code()),
                              "Could not reach the storage endpoint: " + transportSentence(error));
}

// An upload's answer that a bucket gives: no body, or an XML document. A page of HTML (a captive
// portal, a proxy's own page) or any other text is some other server's.
bool looksLikeBucketAnswer(std::string_view body) {
    // Leading whitespace is skipped and a body of nothing else counts as empty. "\n<?xml ..."
    // passes, while "<html>" or "OK" does not.
    const auto start = body.find_first_not_of(" \t\r\n");
    return start == std::string_view::npos || body.substr(start).starts_with("<?xml");
}

constexpr const char* notStoredMessage = "The server accepted the upload, but the bucket does not hold it.";
constexpr const char* wrongCopyMessage = "The bucket sent something other than the copy that was uploaded.";
constexpr const char* differentDigestMessage = "The bucket stored something other than what was sent.";

}  // namespace

// Throws for transport failures and for a successful answer over the size limit; any other answer
// is returned whatever its status.
ObjectStorageClient::Answer ObjectStorageClient::send(const std::string& method, const std::string& url,
                                                      std::string_view payloadHash, std::chrono::milliseconds timeout,
                                                      std::stop_token stop, const platform::HttpHeaders& headers,
                                                      const std::filesystem::path* bodyFile) const {
    auto built = request(method, url, payloadHash, timeout, headers);
    built.maxBodyBytes = maxAnswerBytes;
    // Keeps the start of an oversized body instead of failing the request, so that a long refusal
    // can still be explained from it.
    built.keepAnswerOverLimit = true;
    if (bodyFile) built.bodyFile = *bodyFile;
    platform::HttpResponse response;
    try {
        response = http_->send(built, stop);
    } catch (const platform::PlatformError& error) {
        // Only network errors are reworded; errors of other domains, which say nothing about the
        // endpoint, pass on unchanged.
        if (error.domain() != platform::PlatformError::Domain::url) throw;
        throw unreachable(error, method);
    }
    Answer answer{response.status, std::move(response.headers), std::move(response.body)};
    // A refusal is read from the start of its body, whatever its length; a success must be whole.
    if (response.bodyTruncated && answer.ok())
        throw ObjectStorageError(answer.status, std::nullopt,
                                 "The bucket's answer is larger than " + std::to_string(maxAnswerBytes) + " bytes.");
    return answer;
}

// Does not return: callers go on to read the answer as a success right after their check.
void ObjectStorageClient::fail(const Answer& answer) const {
    throw ObjectStorageError::from(answer.status, answer.body, config_.bucket);
}

// A HEAD answer has no body, so a refusal here can be told only by its status.
void ObjectStorageClient::checkBucket(std::stop_token stop) const {
    const auto answer = send("HEAD", urlFor(""), SigV4::emptyPayloadHash(), timeouts_.request, stop);
    if (!answer.ok()) fail(answer);
}

// The digest supplies the signed payload hash, the Content-MD5 and the length, so all three
// describe the same bytes. If the file changes after it was hashed, what is sent no longer fits
// them and the bucket can refuse it. A digest passed in has to belong to exactly this file.
RemoteObject ObjectStorageClient::put(const std::filesystem::path& file, std::string_view key,
                                      std::string_view contentType, std::optional<FileDigest> digest,
                                      std::stop_token stop) const {
    if (!digest) digest = FileDigest::of(file);
    const std::string url = urlFor(key);
    platform::HttpHeaders headers;
    headers.set("Content-Type", std::string(contentType));
    headers.set("Content-MD5", digest->md5Base64());
    headers.set("Content-Length", std::to_string(digest->size));
    const auto answer = send("PUT", url, digest->sha256, timeouts_.transfer, stop, headers, &file);
    if (!answer.ok()) fail(answer);
    const auto tag = answer.headers.value("ETag");
    // A 2xx status alone does not prove storage, since a proxy or sign-in page can answer 200 too.
    // Without a tag, or with a body that is not XML, the bucket is asked directly.
    if (!tag || !looksLikeBucketAnswer(answer.body)) return confirmStored(key, *digest, answer.status, stop);
    std::string etag = withoutQuotes(*tag);
    // Only a plain MD5 can be compared with the digest. Buckets also give tags of other forms,
    // such as the multipart kind with a "-2" at the end; those are returned as they are.
    if (isPlainMD5(etag) && etag != digest->md5) throw ObjectStorageError(answer.status, "BadDigest", differentDigestMessage);
    return {digest->size, std::move(etag)};
}

// Settles an ambiguous upload with a HEAD for the same key. No object, another size, or no
// readable length (head gives -1) all count as not stored; a plain MD5 tag must match as well.
RemoteObject ObjectStorageClient::confirmStored(std::string_view key, const FileDigest& digest, int status,
                                                std::stop_token stop) const {
    const auto stored = head(key, std::move(stop));
    if (!stored || stored->size != digest.size) {
        Log::file("storage: a " + std::to_string(status) + " answer to an upload without a bucket's tag, and " +
                  (stored ? "an object of " + std::to_string(stored->size) + " bytes" : std::string("no object")) +
                  " where " + std::to_string(digest.size) + " were sent");
        throw ObjectStorageError(status, std::nullopt, notStoredMessage);
    }
    if (isPlainMD5(stored->etag) && stored->etag != digest.md5)
        throw ObjectStorageError(status, "BadDigest", differentDigestMessage);
    return {digest.size, stored->etag.empty() ? digest.md5 : stored->etag};
}

// The request reads its body from a file, so the data goes through a temporary one that lives
// until the upload returns or throws. The digest is taken from memory, so a file that came out
// different would not match the hashes sent with it.
RemoteObject ObjectStorageClient::put(std::string_view data, std::string_view key, std::string_view contentType,
                                      std::stop_token stop) const {
    TemporaryFile temporary(std::filesystem::temp_directory_path() /
                            ("miravo-upload-" + platform::UUID::random().uuidString()));
    {
        std::ofstream out(temporary.path(), std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        // Closing flushes the buffer, so the check below also sees a disk that filled up late. It
        // has to happen before the upload opens the file, or the tail could be missing.
        out.close();
        if (!out) throw platform::PlatformError::fromErrno(errno ? errno : EIO, "write " + temporary.path().string(), true);
    }
    return put(temporary.path(), key, contentType, FileDigest::of(data), std::move(stop));
}

// None means the bucket answered 404; any other status outside 2xx throws, so a refused request is
// not mistaken for a missing object.
std::optional<RemoteObject> ObjectStorageClient::head(std::string_view key, std::stop_token stop) const {
    const auto answer = send("HEAD", urlFor(key), SigV4::emptyPayloadHash(), timeouts_.request, stop);
    if (answer.status == 404) return std::nullopt;
    if (!answer.ok()) fail(answer);
    const auto length = answer.headers.value("Content-Length");
    const auto tag = answer.headers.value("ETag");
    // A missing or malformed length becomes -1, which equals no real file size, so comparisons
    // fail instead of passing by accident.
    return RemoteObject{length ? strictInteger(*length).value_or(-1) : -1, tag ? withoutQuotes(*tag) : std::string()};
}

// Meant for small objects: the body is held in memory, and send throws when a successful one
// exceeds maxAnswerBytes.
std::string ObjectStorageClient::get(std::string_view key, std::stop_token stop) const {
    auto answer = send("GET", urlFor(key), SigV4::emptyPayloadHash(), timeouts_.request, stop);
    if (!answer.ok()) fail(answer);
    return std::move(answer.body);
}

void ObjectStorageClient::download(std::string_view key, const std::filesystem::path& destination,
                                   const std::optional<RemoteObject>& expected, std::stop_token stop) const {
    const std::string url = urlFor(key);
    // A bare file name has no parent path, and create_directories needs one to work on, so "." is
    // used.
    const auto folder = destination.parent_path().empty() ? std::filesystem::path(".") : destination.parent_path();
    std::filesystem::create_directories(folder);
    // Lies in the destination's own folder so that the final rename stays within one file system.
    // The random part keeps two downloads of the same object apart.
    TemporaryFile temporary(folder / ("." + destination.filename().string() + ".download-" +
                                      platform::UUID::random().uuidString()));
    auto built = request("GET", url, SigV4::emptyPayloadHash(), timeouts_.transfer, {});
    platform::DownloadResult result;
    // A plain MD5 tag names the content: the bytes as they arrive are checked against it.
    std::optional<platform::crypto::Digest> md5;
    if (expected && isPlainMD5(expected->etag)) md5.emplace(platform::crypto::Digest::Algorithm::md5);
    try {
        platform::DownloadOptions options;
        // The digest has to see each byte from the first one on, so a transfer may not continue
        // from an earlier part.
        options.resume = false;
        if (md5) options.onData = [&](const char* data, std::size_t size) { md5->update(data, size); };
        result = http_->download(built, temporary.path(), options, stop);
    } catch (const platform::PlatformError& error) {
        if (error.domain() != platform::PlatformError::Domain::url) throw;
        throw unreachable(error, "GET");
    }
    const Answer answer{result.response.status, result.response.headers, result.response.body};
    if (!answer.ok()) fail(answer);
    if (expected) {
        const auto tag = answer.headers.value("ETag");
        const std::string etag = tag ? withoutQuotes(*tag) : std::string();
        // A record without a tag accepts whichever tag arrives, which leaves the size as the only
        // check. With a plain MD5 tag both the header and the received bytes must agree.
        const bool sameTag = expected->etag.empty() || etag == expected->etag;
        // isPlainMD5 lets upper-case digits through, so the recorded tag is lowered before it is
        // compared with the computed hex.
        const bool sameBytes = !md5 || platform::crypto::hexString(md5->finish()) == platform::text::lowercased(expected->etag);
        if (result.bytesOnDisk != expected->size || !sameTag || !sameBytes) {
            Log::file("storage: GET " + std::string(key) + " answered " + std::to_string(answer.status) + " with " +
                      std::to_string(result.bytesOnDisk) + " bytes and tag \"" + etag + "\" where " +
                      std::to_string(expected->size) + " bytes and \"" + expected->etag + "\" were recorded");
            throw ObjectStorageError(answer.status, std::nullopt, wrongCopyMessage);
        }
    }
    // Reached only after the checks have passed: a failed or mismatched download leaves an
    // existing file at the destination as it was.
    std::filesystem::rename(temporary.path(), destination);
}

// Follows continuation tokens from page to page and returns the keys of all pages together. An
// error on a later page drops the keys gathered before it.
std::vector<std::string> ObjectStorageClient::list(std::string_view prefix, std::stop_token stop) const {
    const std::string bucketURL = urlFor("");
    std::vector<std::string> keys;
    std::optional<std::string> token;
    std::set<std::string> tokensSeen;
    // Bounds the loop even when a server keeps inventing new tokens; the error comes before a
    // request beyond the limit is sent.
    for (int page = 0;; ++page) {
        if (page >= maxListingPages)
            throw ObjectStorageError(0, std::nullopt, "The bucket's listing did not end after " +
                                                          std::to_string(maxListingPages) + " pages.");
        // Prefix and token are percent-encoded because characters such as "+", "=" or "&" would
        // otherwise change the query.
        std::string query = "list-type=2&prefix=" + SigV4::encode(prefix);
        if (token) query += "&continuation-token=" + SigV4::encode(*token);
        const auto answer = send("GET", bucketURL + "?" + query, SigV4::emptyPayloadHash(), timeouts_.request, stop);
        if (!answer.ok()) fail(answer);
        const std::string_view body = answer.body;
        // A plain text search is enough, because a "<" inside a key arrives escaped and cannot
        // imitate a tag. In "<Key>a</Key>" the name runs from 5 to 6 and the search resumes at 12.
        for (std::size_t at = body.find("<Key>"); at != std::string_view::npos; at = body.find("<Key>", at)) {
            const auto start = at + 5;
            const auto end = body.find("</Key>", start);
            if (end == std::string_view::npos) break;
            keys.push_back(unescapeXML(body.substr(start, end - start)));
            at = end + 6;
        }
        const auto next = ObjectStorageError::tag("NextContinuationToken", body);
        if (!next) return keys;
        token = unescapeXML(*next);
        // Remembers every token, not just the last one, so a longer cycle is caught too: with A,
        // B, A the third insert fails.
        if (!tokensSeen.insert(*token).second)
            throw ObjectStorageError(0, std::nullopt, "The bucket's listing repeats itself: the same page came twice.");
    }
}

void ObjectStorageClient::deleteObject(std::string_view key, std::stop_token stop) const {
    const auto answer = send("DELETE", urlFor(key), SigV4::emptyPayloadHash(), timeouts_.request, stop);
    // An object that is already gone counts as deleted, so a deletion that was interrupted can be
    // repeated.
    if (answer.status != 404 && !answer.ok()) fail(answer);
}

// Looks at the form only, 32 hex digits; the callers do the comparing. A missing tag or one with a
// "-2" suffix is not plain.
bool ObjectStorageClient::isPlainMD5(const std::optional<std::string>& etag) {
    if (!etag || etag->size() != 32) return false;
    return etag->find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// Decodes in one pass and does not read its own output again, so "&amp;lt;" becomes "&lt;" and not
// "<". Text that is no known reference stays as it is.
std::string ObjectStorageClient::unescapeXML(std::string_view text) {
    static constexpr std::pair<std::string_view, char> named[] = {
        {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"amp", '&'}};
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '&') {
            const auto semicolon = text.find(';', i + 1);
            // The limit keeps a lone "&" from pairing with a distant semicolon. The longest plain
            // reference, "&#x10FFFF;", has a distance of 9 and fits.
            if (semicolon != std::string_view::npos && semicolon - i <= 10) {
                const auto name = text.substr(i + 1, semicolon - i - 1);
                bool decoded = false;
                if (const auto c = numericReference(name)) {
                    appendUTF8(out, *c);
                    decoded = true;
                } else {
                    for (const auto& [entity, c] : named) {
                        if (name == entity) {
                            out += c;
                            decoded = true;
                            break;
                        }
                    }
                }
                if (decoded) {
                    i = semicolon + 1;
                    continue;
                }
            }
        }
        // Also reached by an "&" that starts no known reference: only that one character is
        // copied, and scanning goes on right after it.
        out += text[i++];
    }
    return out;
}

}  // namespace LorvanCore
