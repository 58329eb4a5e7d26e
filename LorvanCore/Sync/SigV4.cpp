/*
 * Signs an HTTP request by deriving everything from the URL and headers it carries. sign stamps
 * the date and payload hash, gathers the headers and calls authorization, which hashes the text
 * from canonicalRequest and signs it with the key from signingKey. The server rebuilds the same
 * text from what it receives, so a difference of one byte in path, query, header or date makes it
 * refuse the request. There is no shared state apart from the constant hash of an empty payload.
 */
#include "LorvanCore/Sync/SigV4.h"

#include <algorithm>
#include <ctime>
#include <utility>
#include <vector>

#include "platform/crypto/Digest.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"

namespace LorvanCore::SigV4 {

namespace {

constexpr std::string_view algorithmName = "AWS4-HMAC-SHA256";

struct URLParts {
    std::string_view authority;
    std::string_view path;
    std::string_view query;
    bool hasQuery = false;
};

// The URL as sent, cut into its raw (still encoded) pieces.
URLParts split(std::string_view url) {
    URLParts parts;
    const auto scheme = url.find("://");
    // Without a scheme every part stays empty, and canonicalRequest then signs the path "/" with
    // no query.
    if (scheme == std::string_view::npos) return parts;
    std::string_view rest = url.substr(scheme + 3);
    // A fragment is never sent to the server, so it must not be signed.
    rest = rest.substr(0, rest.find('#'));
    const auto authorityEnd = rest.find_first_of("/?");
    parts.authority = rest.substr(0, authorityEnd);
    if (authorityEnd == std::string_view::npos) return parts;
    rest = rest.substr(authorityEnd);
    const auto question = rest.find('?');
    parts.path = rest.substr(0, question);
    if (question != std::string_view::npos) {
        parts.hasQuery = true;
        parts.query = rest.substr(question + 1);
    }
    return parts;
}

std::string decodedOrAsIs(std::string_view text) {
    // Text that cannot be decoded is taken literally instead of failing the signature.
    auto decoded = platform::percentDecoded(text);
    return decoded ? *decoded : std::string(text);
}

std::string canonicalQuery(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    // The bound is inclusive, yet the loop ends: with no further "&", start becomes size + 1. An
    // empty query makes one pass and adds nothing.
    while (start <= query.size()) {
        auto amp = query.find('&', start);
        if (amp == std::string_view::npos) amp = query.size();
        const auto item = query.substr(start, amp - start);
        if (!item.empty()) {
            const auto equals = item.find('=');
            const auto name = item.substr(0, equals);
            const auto value = equals == std::string_view::npos ? std::string_view{} : item.substr(equals + 1);
            // Decoding first keeps an already encoded value from being encoded twice.
            // "prefix=a/b&list-type=2&acl" becomes "acl=&list-type=2&prefix=a%2Fb": a name without
            // "=" still gets one.
            pairs.emplace_back(encode(decodedOrAsIs(name)), encode(decodedOrAsIs(value)));
        }
        start = amp + 1;
    }
    // Sorting comes after encoding because the signature orders the encoded forms, by name and
    // then by value; repeated pairs are kept.
    std::stable_sort(pairs.begin(), pairs.end());
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out += '&';
        out += name + "=" + value;
    }
    return out;
}

bool isWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Runs of white space become one space; none is left at either end.
std::string normalisedValue(std::string_view value) {
    std::string out;
    bool pendingSpace = false;
    for (char c : value) {
        if (isWhitespace(c)) {
            // A space is only noted here and written once another character follows, which drops
            // leading and trailing runs: "  a \t b " becomes "a b".
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out += ' ';
        pendingSpace = false;
        out += c;
    }
    return out;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string bytesText(const platform::crypto::Bytes& bytes) {
    // Raw digest bytes may include zeros; building from the iterators keeps the full length.
    return {bytes.begin(), bytes.end()};
}

}  // namespace

std::string encode(std::string_view text) {
    // The query component's encoding is exactly the signature's: only "A-Za-z0-9-._~" stays.
    return platform::percentEncodedQueryComponent(text);
}

std::string hex(std::span<const std::uint8_t> bytes) {
    return platform::crypto::hexString(bytes);
}

const std::string& emptyPayloadHash() {
    // Computed once, on first use; the initialisation of a local static is thread-safe and the
    // reference stays valid.
    static const std::string hash = hex(platform::crypto::sha256(""));
    return hash;
}

std::string timestamp(std::chrono::system_clock::time_point date) {
    // floor rounds towards the past even before 1970, where a plain cast would round towards zero.
    const std::time_t seconds =
        std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::floor<std::chrono::seconds>(date).time_since_epoch())
            .count();
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    // The fixed widths matter: authorization takes the first eight characters as the day.
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::string signingKey(std::string_view secret, std::string_view day, std::string_view region,
                       std::string_view service) {
    // Each HMAC result is the key of the next, so the order day, region, service, terminator is
    // part of the result. The key fits only that day, region and service.
    std::string key = "AWS4" + std::string(secret);
    for (std::string_view message : {day, region, service, std::string_view("aws4_request")})
        key = bytesText(platform::crypto::hmacSHA256(key, message));
    return key;
}

CanonicalRequest canonicalRequest(std::string_view method, std::string_view url,
                                  const std::map<std::string, std::string>& headers, std::string_view payloadHash) {
    const URLParts parts = split(url);
    std::map<std::string, std::string> lowered;
    // The map sorts the lowered names as the signature requires. Names differing only in case
    // merge, and the last one visited wins: "host" replaces "Host", as capitals sort first.
    for (const auto& [name, value] : headers) lowered[asciiLower(name)] = value;

    std::string text = platform::text::uppercased(method) + "\n";
    text += parts.path.empty() ? std::string("/") : std::string(parts.path);
    text += "\n";
    text += parts.hasQuery ? canonicalQuery(parts.query) : std::string();
    text += "\n";
    std::string signedHeaders;
    // The header lines and the list of signed names come from the same loop, so they cannot
    // disagree.
    for (const auto& [name, value] : lowered) {
        text += name + ":" + normalisedValue(value) + "\n";
        if (!signedHeaders.empty()) signedHeaders += ';';
        signedHeaders += name;
    }
    // Each header line already ends in a newline, so this one produces the blank line required
    // before the signed names.
    text += "\n" + signedHeaders + "\n";
    text += payloadHash;
    return {std::move(text), std::move(signedHeaders)};
}

std::string authorization(std::string_view method, std::string_view url,
                          const std::map<std::string, std::string>& headers, std::string_view payloadHash,
                          const Credentials& credentials, std::string_view region, std::string_view service,
                          std::string_view amzDate) {
    const auto canonical = canonicalRequest(method, url, headers, payloadHash);
    // The day in the scope and in the signing key is cut from the same stamp that is signed, so a
    // request made around midnight cannot mix two days.
    const std::string_view day = amzDate.substr(0, 8);
    const std::string scope = std::string(day) + "/" + std::string(region) + "/" + std::string(service) +
                              "/aws4_request";
    const std::string toSign = std::string(algorithmName) + "\n" + std::string(amzDate) + "\n" + scope + "\n" +
                               hex(platform::crypto::sha256(canonical.text));
    const std::string key = signingKey(credentials.secretAccessKey, day, region, service);
    const std::string signature = hex(platform::crypto::hmacSHA256(key, toSign));
    return std::string(algorithmName) + " Credential=" + credentials.accessKeyID + "/" + scope +
           ", SignedHeaders=" + canonical.signedHeaders + ", Signature=" + signature;
}

std::string hostValue(std::string_view url) {
    const auto components = platform::URLComponents::parse(url);
    if (!components || !components->host || components->host->empty()) return {};
    std::string host = *components->host;
    if (components->port) host += ":" + std::to_string(*components->port);
    return host;
}

void sign(platform::HttpRequest& request, std::string_view payloadHash, const Credentials& credentials,
          std::string_view region, std::string_view service, std::chrono::system_clock::time_point date) {
    const std::string amzDate = timestamp(date);
    // Both fields are set before the headers are collected below, so the signature covers them.
    request.headers.set("x-amz-date", amzDate);
    request.headers.set("x-amz-content-sha256", std::string(payloadHash));
    const std::string host = hostValue(request.url);
    // Without a host the request keeps the two fields above but gets no Authorization.
    if (host.empty()) return;
    // The host is added only to the signed set, not to the request. A Host field already on the
    // request would replace it in the next loop.
    std::map<std::string, std::string> headers{{"host", host}};
    // Header fields changed or added after this point are not covered by the signature, so the
    // request must be complete before sign is called.
    for (const auto& [name, value] : request.headers.fields()) headers[asciiLower(name)] = value;
    // An empty method is signed as GET, while the request's own field stays empty.
    const std::string method = request.method.empty() ? std::string("GET") : request.method;
    request.headers.set("Authorization",
                        authorization(method, request.url, headers, payloadHash, credentials, region, service, amzDate));
}

}  // namespace LorvanCore::SigV4
