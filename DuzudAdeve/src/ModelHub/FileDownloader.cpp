/*
 * Downloads model files with retries, resuming and content checks, and fetches small bodies
 * straight into memory. ensure skips what is already there, otherwise runs download into a
 * ".partial" neighbour and renames the result into place, so the destination gets its name only
 * after the checks passed. Each attempt reads the partial file and the ".etag" validator beside it
 * to choose between resuming, starting over and accepting a complete leftover. These two files are
 * the state shared between attempts and must describe the same content, which is why they are
 * cleared together.
 */
#include "DuzudAdeve/ModelHub/FileDownloader.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include "DuzudAdeve/ModelHub/DownloadError.h"
#include "DuzudAdeve/ModelHub/HFClient.h"
#include "DuzudAdeve/ModelHub/ModelCache.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/ModelHub/RetryPolicy.h"
#include "DuzudAdeve/src/ModelHub/FileSystem.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/Text.h"

namespace fs = std::filesystem;

namespace DuzudAdeve::FileDownloader {

namespace {

fs::path validatorFile(const fs::path& partial) {
    return fs::path(partial.string() + ".etag");
}

void clearPartialDownload(const fs::path& partial) {
    fileSystem::removeQuietly(partial);
    fileSystem::removeQuietly(validatorFile(partial));
}

// Nothing is returned for a missing, unreadable or non-UTF-8 file, while an empty file gives an
// empty string. attempt treats the two cases separately.
std::optional<std::string> readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream content;
    content << in.rdbuf();
    if (in.bad()) return std::nullopt;
    std::string text = content.str();
    if (!platform::text::isValidUTF8(text)) return std::nullopt;
    return text;
}

// A file shorter than count gives just the bytes it has. opened tells an empty file from one that
// could not be opened, as both return an empty string.
std::string firstBytes(const fs::path& file, size_t count, bool& opened) {
    std::ifstream in(file, std::ios::binary);
    opened = static_cast<bool>(in);
    if (!opened) return {};
    std::string buffer(count, '\0');
    in.read(buffer.data(), static_cast<std::streamsize>(count));
    buffer.resize(static_cast<size_t>(in.gcount()));
    return buffer;
}

std::string lowercasedHeader(const platform::HttpResponse& response, const char* name) {
    auto value = response.headers.value(name);
    return value ? platform::text::lowercased(*value) : std::string();
}

fs::path temporaryPartialFile() {
    std::random_device random;
    std::mt19937_64 generator(random());
    std::ostringstream name;
    name << std::hex << generator() << generator() << ".partial";
    return fs::temp_directory_path() / name.str();
}

// When the answer says how long to wait, the error travels inside a RetryAfterHint together with
// that wait; otherwise the plain DownloadError is thrown.
[[noreturn]] void throwRateLimited(const platform::HttpResponse& response, const std::string& what) {
    auto error = std::make_exception_ptr(DownloadError::rateLimited(
        response.status, "Rate limited while " + what + " (HTTP " + std::to_string(response.status) + ")"));
    if (auto wait = HFClient::retryAfter(response)) throw RetryAfterHint(error, *wait);
    std::rethrow_exception(error);
}

std::optional<int64_t> parsedInteger(const std::string& text) {
    try {
        size_t used = 0;
        long long value = std::stoll(text, &used);
        // The whole text must be consumed and the value not negative: "200" gives 200, while
        // "12abc" (two characters used), "-1" and the "*" of an unknown total give nothing.
        if (used == text.size() && value >= 0) return value;
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;  // not a number, or out of range
    }
}

// The whole content's length a 2xx answer announces: the total of its Content-Range, else its length.
std::optional<int64_t> announcedSize(const platform::HttpResponse& head) {
    // "bytes 100-199/200" gives 200. A Content-Range without a usable total does not fall through
    // to Content-Length, which for a partial answer counts just the part sent.
    if (auto range = head.headers.value("Content-Range")) {
        auto slash = range->rfind('/');
        return slash == std::string::npos ? std::nullopt : parsedInteger(range->substr(slash + 1));
    }
    if (auto length = head.headers.value("Content-Length")) return parsedInteger(*length);
    return std::nullopt;
}

// The first byte a 206 answer carries, from its Content-Range ("bytes <first>-<last>/<total>").
std::optional<int64_t> resumedFrom(const platform::HttpResponse& head) {
    auto range = head.headers.value("Content-Range");
    if (!range || range->rfind("bytes ", 0) != 0) return std::nullopt;
    auto dash = range->find('-');
    return dash == std::string::npos ? std::nullopt : parsedInteger(range->substr(6, dash - 6));
}

// What the finished file must hash to: the listing's LFS object id, else a strong ETag of the answer,
// else (a 206 without a tag) the tag the resumed part was fetched under.
struct IntegrityCheck {
    std::optional<ContentDigest> listed;
    std::optional<ContentDigest> expected;
    std::unique_ptr<FollowingHasher> hasher;  // none: the file is read afterwards

    // Called once the answer's head is accepted, before body bytes are counted. It drops the
    // hasher of any earlier head, and with no digest to expect it leaves the content unchecked.
    void begin(const platform::HttpResponse& head, const std::string& storedTag, const fs::path& partial,
               int64_t start) {
        hasher.reset();
        expected = listed;
        if (!expected) {
            if (auto tag = head.headers.value("ETag")) expected = ContentDigest::fromETag(*tag);
            else if (head.status == 206) expected = ContentDigest::fromETag(storedTag);
        }
        if (!expected) return;
        int64_t size = announcedSize(head).value_or(-1);
        // A Git blob hash covers a header holding the content's length ahead of the content, so it
        // cannot start while the length is unknown. expected stays set, and verifyContent then
        // reads the finished file instead.
        if (expected->algorithm == ContentDigest::Algorithm::gitBlobSHA1 && size < 0) return;
        // A resumed transfer hashes the part already on disk first.
        const int64_t onDisk = head.status == 206 ? start : 0;
        hasher = std::make_unique<FollowingHasher>(partial, expected->algorithm, size, onDisk);
    }
    std::optional<ContentDigest> hashed(const fs::path& partial) {
        return hasher ? hasher->finish(fileSystem::fileSize(partial)) : std::nullopt;
    }
};

// Runs one try and returns the checked partial file, or throws. What it leaves on disk decides how
// the next try begins: a kept partial file with its validator is resumed, a cleared pair means a
// full transfer.
fs::path attempt(const platform::HttpRequest& original, const std::string& path, int64_t expectedSize,
                 const std::optional<ContentDigest>& listedDigest, const fs::path& partial,
                 const ByteCallback& onProgress, const DownloadConfig& config,
                 const std::optional<SessionConfiguration>& configuration, int attemptNumber, std::stop_token stop) {
    if (HFClient::offlineMode()) throw DownloadError::networkDisabled("download(" + path + ")");
    platform::HttpRequest request = original;
    int64_t partialSize = fileSystem::fileSize(partial);
    auto validator = readText(validatorFile(partial));
    const std::string storedTag = validator ? platform::text::trimmed(*validator) : std::string();
    int64_t start = 0;
    if (!validator) {
        // Bytes without a validator cannot be tied to a version of the remote file, so they are
        // dropped rather than extended.
        if (partialSize > 0) clearPartialDownload(partial);
    } else {
        const std::string& tag = storedTag;
        if (partialSize == 0) {
            start = 0;
        } else if (tag.empty()) {
            clearPartialDownload(partial);
        } else if (expectedSize < 1 || partialSize < expectedSize) {
            request.headers.set("Range", "bytes=" + std::to_string(partialSize) + "-");
            request.headers.set("If-Range", tag);
            logger().info("Resuming " + path + " from byte " + std::to_string(partialSize) + " (attempt " +
                          std::to_string(attemptNumber) + ")");
            start = partialSize;
        } else {
            // The partial file already has the listed size or more, as when an earlier run ended
            // just before the rename. Asking for a range past the end would be refused, so the
            // file is checked in place: 1000 of 1000 bytes can be returned without a request,
            // while 1200 fails the size check, is cleared, and the whole file is requested with
            // start still 0.
            try {
                validateDownloadedArtifact(partial, nullptr, path, expectedSize);
                auto expected = listedDigest ? listedDigest : ContentDigest::fromETag(tag);
                if (expected) verifyContent(partial, path, *expected);
                fileSystem::removeQuietly(validatorFile(partial));
                return partial;
            } catch (const DownloadError&) {
                clearPartialDownload(partial);
            }
        }
    }
    IntegrityCheck integrity{listedDigest, std::nullopt, nullptr};
    // A file that grows past its listed size is wrong whatever follows: the transfer stops there.
    if (expectedSize >= 1) request.maxBodyBytes = expectedSize;
    bool wrongOffset = false;
    std::optional<platform::HttpResponse> answered;
    try {
        answered = streamDownload(
            request, partial, start, path, config, configuration, onProgress,
            [&](const platform::HttpResponse& head) {
                if (head.status < 200 || head.status > 299) return;
                // Having asked from byte 500, an answer of "bytes 0-999/1000" yields 0 and is
                // refused, as its bytes do not belong at that offset. A missing or unreadable
                // Content-Range compares unequal too.
                if (head.status == 206 && start > 0 && resumedFrom(head) != start) {
                    wrongOffset = true;
                    return;
                }
                integrity.begin(head, storedTag, partial, start);
                // A 206 continues the content the stored validator already describes, so that
                // validator stays.
                if (head.status == 206) return;
                try {
                    // Written when the head arrives, not at the end, so an interrupted body
                    // already has its validator beside it. Without a usable one the old file must
                    // go, or it would vouch for the new bytes.
                    if (auto v = resumeValidator(head)) platform::writeFileAtomically(validatorFile(partial), *v);
                    else fileSystem::removeQuietly(validatorFile(partial));
                } catch (const std::exception&) {
                    // Without a validator the next attempt starts over; nothing is lost.
                }
            },
            [&integrity](const char*, size_t size) {
                if (integrity.hasher) integrity.hasher->advance(static_cast<int64_t>(size));
            },
            stop);
    } catch (const platform::PlatformError& e) {
        // Either answer would fail the same way on every later attempt unless the partial file and its
        // validator go: the next attempt then asks for the whole file.
        if (wrongOffset) {
            clearPartialDownload(partial);
            throw DownloadError::invalidArtifact(path, "server resumed from another byte than asked (206)");
        }
        if (e.isURL(platform::URLErrorCode::dataLengthExceedsMaximum)) {
            clearPartialDownload(partial);
            throw DownloadError::invalidArtifact(
                path, "body runs past the listed size of " + std::to_string(expectedSize) + " bytes");
        }
        // Other transfer failures leave the partial file and validator alone, so the next attempt
        // can resume.
        throw;
    }
    const platform::HttpResponse& response = *answered;
    int status = response.status;
    if (status == 429 || status == 503) throwRateLimited(response, "downloading " + path);
    // The same range would be refused again, so the pair is cleared to make the next attempt ask
    // for the whole file.
    if (status == 416) {
        clearPartialDownload(partial);
        throw DownloadError::invalidArtifact(path, "server rejected resume range (416)");
    }
    if (status < 200 || status > 299)
        throw DownloadError::downloadFailed(path, std::make_exception_ptr(HTTPStatusError(status)));
    try {
        validateDownloadedArtifact(partial, &response, path, expectedSize);
        if (integrity.expected) verifyContent(partial, path, *integrity.expected, integrity.hashed(partial));
    } catch (...) {
        // Content that failed a check must not be resumed from, whichever exception reported it.
        clearPartialDownload(partial);
        throw;
    }
    fileSystem::removeQuietly(validatorFile(partial));
    return partial;
}

}  // namespace

const AppLogger& logger() {
    static const AppLogger log("DownloadUtils");
    return log;
}

std::optional<std::string> resumeValidator(const platform::HttpResponse& response) {
    // A weak tag promises equivalent content, not identical bytes, and If-Range needs a strong
    // one; the modification date is used instead.
    if (auto tag = response.headers.value("ETag"); tag && tag->rfind("W/", 0) != 0) return tag;
    return response.headers.value("Last-Modified");
}

void validateDownloadedArtifact(const fs::path& file, const platform::HttpResponse* response, const std::string& path,
                                int64_t expectedSize) {
    // response is null when attempt checks a leftover file, where there are no headers to inspect.
    if (response) {
        std::string type = lowercasedHeader(*response, "Content-Type");
        if (type.find("text/html") != std::string::npos)
            throw DownloadError::invalidArtifact(path, "server returned Content-Type: " + type);
    }
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    if (ec || size == 0) throw DownloadError::invalidArtifact(path, "empty file");
    bool opened = false;
    // Catches an error page saved under the file's name even if its Content-Type did not reveal
    // it. This runs before the size check, so such a page is reported as HTML and not as a size
    // mismatch.
    auto head = firstBytes(file, 512, opened);
    if (opened && HFClient::looksLikeHTML(head))
        throw DownloadError::invalidArtifact(path, "response body begins with HTML markup");
    // An expectedSize below 1 means the size is not known, and any non-empty file passes here.
    if (expectedSize >= 1 && static_cast<int64_t>(size) != expectedSize)
        throw DownloadError::invalidArtifact(path, "size mismatch (expected " + std::to_string(expectedSize) +
                                                       " bytes, got " + std::to_string(size) + ")");
}

void verifyContent(const fs::path& file, const std::string& path, const ContentDigest& expected,
                   std::optional<ContentDigest> hashed) {
    std::optional<ContentDigest> actual = std::move(hashed);
    // A digest computed during the transfer saves a second read of the file. It counts only if its
    // algorithm matches the expected one; otherwise the file is hashed from disk.
    if (!actual || actual->algorithm != expected.algorithm) actual = digestOfFile(file, expected.algorithm);
    if (!actual) throw DownloadError::invalidArtifact(path, "content could not be read to check it");
    if (*actual != expected)
        throw DownloadError::invalidArtifact(
            path, "content does not match its " + expected.description() + " (got " + actual->hex + ")");
}

fs::path download(const platform::HttpRequest& request, const std::string& path, int64_t expectedSize,
                  const std::optional<std::string>& lfsOid, const std::optional<fs::path>& partialFile,
                  const ByteCallback& onProgress, int maxAttempts, double minBackoff, const DownloadConfig& config,
                  const std::optional<SessionConfiguration>& configuration, std::stop_token stop) {
    // Chosen once, outside the retry loop, so later attempts find what earlier ones wrote. A
    // temporary name is new for each call, so only a caller-supplied path lets a later call
    // resume.
    const fs::path partial = partialFile ? *partialFile : temporaryPartialFile();
    const auto listedDigest = lfsOid ? ContentDigest::fromLfsOid(*lfsOid) : std::nullopt;
    return RetryPolicy::withRetry<fs::path>(
        path, maxAttempts, minBackoff, logger(), *config.timers,
        [&](int attemptNumber) {
            return attempt(request, path, expectedSize, listedDigest, partial, onProgress, config, configuration,
                           attemptNumber, stop);
        },
        stop);
}

Outcome ensure(const RemoteFile& file, const std::string& repo, const fs::path& destination,
               const std::string& revision, bool recoveringBlockedPaths, const DownloadConfig& config,
               const std::optional<SessionConfiguration>& configuration, const ByteCallback& onBytes,
               std::stop_token stop) {
    // Presence alone decides: an existing item is neither measured nor hashed, and a link counts
    // whatever it points at.
    if (fileSystem::itemExists(destination)) return Outcome::alreadyPresent;
    if (recoveringBlockedPaths) ModelCache::createDirectoryRobustly(destination.parent_path());
    else fileSystem::createDirectories(destination.parent_path());
    // Handled without a request, since the download checks reject an empty file and a listed size
    // of 0 would read as unknown.
    if (file.size == 0) {
        int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
        return Outcome::createdEmpty;
    }
    platform::HttpRequest request;
    request.url = ModelRegistry::resolveModel(repo, percentEncodePath(file.path), revision);
    // config.timeout is in seconds and may be fractional: 1.5 becomes 1500 milliseconds.
    request.timeout = std::chrono::milliseconds(static_cast<long long>(config.timeout * 1000));
    HFClient::authorize(request);
    // Beside the destination, so the final rename stays within one directory and a later call for
    // the same destination finds the bytes to resume.
    fs::path partial = destination.string() + ".partial";
    auto finished =
        download(request, file.path, file.size, file.lfsOid, partial, onBytes, 4, 1.0, config, configuration, stop);
    // Something may have appeared at the destination during the transfer. It is removed first
    // because a rename cannot replace a directory with a file.
    if (fileSystem::itemExists(destination)) {
        std::error_code ec;
        fs::remove_all(destination, ec);
    }
    fileSystem::moveItem(finished, destination);
    return Outcome::downloaded;
}

std::string fetchData(const platform::HttpRequest& request, const std::string& description, int maxAttempts,
                      double minBackoff, const std::optional<SessionConfiguration>& configuration, std::stop_token stop,
                      const DownloadConfig& config) {
    const HTTPSession own(configuration ? *configuration : SessionConfiguration{});
    const HTTPSession& session = configuration ? own : HFClient::session();
    return RetryPolicy::withRetry<std::string>(
        description, maxAttempts, minBackoff, logger(), *config.timers,
        [&](int) {
            // Asked on each attempt, so offline mode switched on between retries also blocks the
            // next request.
            if (HFClient::offlineMode()) throw DownloadError::networkDisabled("fetchFile(" + description + ")");
            auto response = fetchBounded(session, request, description, config, stop);
            const std::string& body = response.body;
            int status = response.status;
            if (status == 429 || status == 503) throwRateLimited(response, "fetching " + description);
            if (status < 200 || status > 299)
                throw DownloadError::downloadFailed(description, std::make_exception_ptr(HTTPStatusError(status)));
            // Applies the same HTML and emptiness rules as validateDownloadedArtifact, but to the
            // body in memory; no size or digest is compared here.
            std::string type = lowercasedHeader(response, "Content-Type");
            if (type.find("text/html") != std::string::npos)
                throw DownloadError::invalidArtifact(description, "server returned Content-Type: " + type);
            if (body.empty()) throw DownloadError::invalidArtifact(description, "empty file");
            if (HFClient::looksLikeHTML(body))
                throw DownloadError::invalidArtifact(description, "response body begins with HTML markup");
            return body;
        },
        stop);
}

}  // namespace DuzudAdeve::FileDownloader
