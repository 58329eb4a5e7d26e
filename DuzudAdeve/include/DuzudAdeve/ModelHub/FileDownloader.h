#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "DuzudAdeve/ModelHub/ContentDigest.h"
#include "DuzudAdeve/ModelHub/DownloadConfig.h"
#include "DuzudAdeve/ModelHub/HFTreeLister.h"
#include "DuzudAdeve/ModelHub/HTTPSession.h"
#include "DuzudAdeve/Shared/AppLogger.h"

namespace DuzudAdeve {

// Makes one listed hub file present in the cache: streamed to "<destination>.partial", resumed with
// Range/If-Range against the validator kept in "<destination>.partial.etag", retried, checked, and moved
// into place only when complete.
namespace FileDownloader {

enum class Outcome { alreadyPresent, createdEmpty, downloaded };

// (bytes on disk, expected total or -1); called on the transfer's thread.
using ByteCallback = std::function<void(int64_t bytesOnDisk, int64_t expectedTotal)>;

const AppLogger& logger();

// A file already at `destination` counts as present without being read: only a file that passed the
// size and content checks is ever moved there, and a damaged cache is the load recovery's to repair.
Outcome ensure(const RemoteFile& file, const std::string& repo, const std::filesystem::path& destination,
               const std::string& revision, bool recoveringBlockedPaths, const DownloadConfig& config,
               const std::optional<SessionConfiguration>& configuration, const ByteCallback& onBytes,
               std::stop_token stop = {});

// Runs the attempts under the retry policy; returns the complete partial file for the caller to move.
// The file must hash to `lfsOid` (the listing's SHA-256) when given, else to what a strong ETag of the
// answer names; a mismatch clears the partial file and is an invalid artifact.
std::filesystem::path download(const platform::HttpRequest& request, const std::string& path, int64_t expectedSize,
                               const std::optional<std::string>& lfsOid,
                               const std::optional<std::filesystem::path>& partialFile, const ByteCallback& onProgress,
                               int maxAttempts, double minBackoff, const DownloadConfig& config,
                               const std::optional<SessionConfiguration>& configuration, std::stop_token stop = {});

// A small body in memory, with retries, status, content-type and markup checks.
std::string fetchData(const platform::HttpRequest& request, const std::string& description, int maxAttempts,
                      double minBackoff, const std::optional<SessionConfiguration>& configuration = std::nullopt,
                      std::stop_token stop = {}, const DownloadConfig& config = DownloadConfig::standard());

// One in-memory answer of the hub, whatever its status, under the same stall watchdog as a file
// transfer (config.minStallBytes per config.stallWindow) and the session's cap on in-memory bodies.
// Running out of memory for it is DownloadError::downloadFailed, never std::bad_alloc.
platform::HttpResponse fetchBounded(const HTTPSession& session, platform::HttpRequest request,
                                    const std::string& description, const DownloadConfig& config,
                                    std::stop_token stop = {});

// Throws DownloadError::invalidArtifact for an HTML answer, an empty file, markup or a size mismatch.
void validateDownloadedArtifact(const std::filesystem::path& file, const platform::HttpResponse* response,
                                const std::string& path, int64_t expectedSize);

// Throws DownloadError::invalidArtifact when the file does not hash to `expected`. `hashed` is the
// digest taken while the file streamed in, when there is one; otherwise the file is read.
void verifyContent(const std::filesystem::path& file, const std::string& path, const ContentDigest& expected,
                   std::optional<ContentDigest> hashed = std::nullopt);

using DataCallback = std::function<void(const char* data, std::size_t size)>;

// One GET streamed into `destination`: appended on 206, written afresh on other 2xx, untouched
// otherwise; `onData` sees each piece written. A stall watchdog on the config's timers cancels a
// transfer that moves less than `config.minStallBytes` within `config.stallWindow` seconds. Returns the
// response whatever its status.
platform::HttpResponse streamDownload(const platform::HttpRequest& request, const std::filesystem::path& destination,
                                      int64_t resumeOffset, const std::string& path, const DownloadConfig& config,
                                      const std::optional<SessionConfiguration>& configuration,
                                      const ByteCallback& onProgress,
                                      const std::function<void(const platform::HttpResponse&)>& onResponse,
                                      const DataCallback& onData = {}, std::stop_token stop = {});

// The resume validator of a response: a strong ETag, else Last-Modified.
std::optional<std::string> resumeValidator(const platform::HttpResponse& response);

}  // namespace FileDownloader

}  // namespace DuzudAdeve
