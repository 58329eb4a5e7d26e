#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "platform/http/HttpClient.h"

namespace LorvanCore {

// AWS Signature Version 4 in the form S3-compatible services expect: the payload hash travels, signed,
// in "x-amz-content-sha256", and the path is signed exactly as it is sent (no second encoding, no
// normalising). Pure functions; the signing key is derived afresh for every request.
namespace SigV4 {

struct Credentials {
    std::string accessKeyID;
    std::string secretAccessKey;
    bool operator==(const Credentials&) const = default;
};

struct CanonicalRequest {
    std::string text;
    std::string signedHeaders;
};

// Everything but "A-Za-z0-9-._~" as %XX of its UTF-8 bytes ("/" too).
std::string encode(std::string_view text);
std::string hex(std::span<const std::uint8_t> bytes);
// The SHA-256 of nothing, the payload hash of every request without a body.
const std::string& emptyPayloadHash();
// "yyyyMMdd'T'HHmmss'Z'" in UTC, whatever the process's locale and time zone.
std::string timestamp(std::chrono::system_clock::time_point date);
std::string signingKey(std::string_view secret, std::string_view day, std::string_view region,
                       std::string_view service);

// `headers` maps names to values; names are lower-cased and sorted here.
CanonicalRequest canonicalRequest(std::string_view method, std::string_view url,
                                  const std::map<std::string, std::string>& headers, std::string_view payloadHash);
std::string authorization(std::string_view method, std::string_view url,
                          const std::map<std::string, std::string>& headers, std::string_view payloadHash,
                          const Credentials& credentials, std::string_view region, std::string_view service,
                          std::string_view amzDate);

// The host as the signature names it: with ":port" whenever the URL writes a port, the default too.
// Empty when the URL has no host.
std::string hostValue(std::string_view url);

// Sets "x-amz-date" and "x-amz-content-sha256" and, when the URL has a host, "Authorization" over the
// host and every field the request carries. The transport must send the Host header as hostValue()
// says (see ObjectStorageClient).
void sign(platform::HttpRequest& request, std::string_view payloadHash, const Credentials& credentials,
          std::string_view region, std::string_view service, std::chrono::system_clock::time_point date);

}  // namespace SigV4

}  // namespace LorvanCore
