#include "DuzudAdeve/ModelHub/ModelHub.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "DuzudAdeve/ModelHub/DownloadError.h"
#include "DuzudAdeve/ModelHub/FileDownloader.h"
#include "DuzudAdeve/ModelHub/HFClient.h"
#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"
#include "DuzudAdeve/ModelHub/ModelCache.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/src/ModelHub/ProgressReporter.h"
#include "platform/foundation/Folders.h"

namespace fs = std::filesystem;

namespace DuzudAdeve::ModelHub {

namespace {

// The hub, the cache and the downloads share the downloader's "DownloadUtils" logger.
using FileDownloader::logger;

bool contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

std::string lastComponent(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool inBundle(const std::string& path) {
    return path.ends_with(".mlmodelc") || path.ends_with(".mlpackage") || contains(path, ".mlmodelc/") ||
           contains(path, ".mlpackage/");
}

int64_t clamped(int64_t size) {
    return std::max<int64_t>(0, size);
}

// Fractions handed on never go below one already reported, even when a transfer starts over.
DownloadProgressHandler monotonic(const DownloadProgressHandler& handler) {
    if (!handler) return {};
    struct Shared {
        std::mutex mutex;
        double highest = 0;
    };
    auto shared = std::make_shared<Shared>();
    return [handler, shared](const DownloadProgress& progress) {
        DownloadProgress report = progress;
        {
            std::lock_guard lock(shared->mutex);
            shared->highest = std::max(shared->highest, report.fractionCompleted);
            report.fractionCompleted = shared->highest;
        }
        handler(report);
    };
}

// The listing's session: the call's own when it brings a configuration.
struct ListingSession {
    std::optional<HTTPSession> own;
    const HTTPSession& get() const { return own ? *own : HFClient::session(); }
};

ListingSession listingSession(const std::optional<SessionConfiguration>& configuration) {
    ListingSession s;
    if (configuration) s.own.emplace(*configuration);
    return s;
}

}  // namespace

bool offlineMode() {
    return HFClient::offlineMode();
}
void setOfflineMode(bool offline) {
    HFClient::setOfflineMode(offline);
}
const HTTPSession& session() {
    return HFClient::session();
}

std::string quotedList(const std::vector<std::string>& names) {
    std::string out = "[";
    for (size_t i = 0; i < names.size(); ++i) out += (i ? ", \"" : "\"") + names[i] + "\"";
    return out + "]";
}

HFTreeLister::IncludeRule repoIncludeRule(const std::optional<std::string>& subPath,
                                          const std::vector<std::string>& patterns) {
    return [subPath, patterns](const std::string& path, bool isDirectory) {
        auto anyPattern = [&](auto&& test) { return std::any_of(patterns.begin(), patterns.end(), test); };
        const bool none = patterns.empty();
        if (!subPath) {
            if (isDirectory) {
                return none || anyPattern([&](const std::string& p) {
                           return path.starts_with(p) || p.starts_with(path + "/");
                       });
            }
            return none || anyPattern([&](const std::string& p) { return path.starts_with(p) || p == path + "/"; }) ||
                   path.ends_with(".json") || path.ends_with(".txt");
        }
        const std::string& s = *subPath;
        if (isDirectory) {
            if (inBundle(path) && !none) {
                return anyPattern(
                    [&](const std::string& p) { return (path + "/").starts_with(p) || p.starts_with(path + "/"); });
            }
            if (path == s || path.starts_with(s + "/")) return true;
            return !none &&
                   anyPattern([&](const std::string& p) { return path.starts_with(p) || p.starts_with(path + "/"); });
        }
        if (!path.starts_with(s + "/")) return false;
        if (none || anyPattern([&](const std::string& p) { return path.starts_with(p); })) return true;
        if (inBundle(path)) return false;
        return path.ends_with(".json") || path.ends_with(".model") || path.ends_with(".bin");
    };
}

void download(const HubRepository& repo, const fs::path& to, const std::set<std::string>& requiredNames,
              const DownloadConfig& config, const DownloadProgressHandler& progressHandler,
              const std::optional<SessionConfiguration>& configuration, std::stop_token stop) {
    const std::string operation = "download(" + repo.folderName + ")";
    if (offlineMode()) throw DownloadError::networkDisabled(operation);
    const fs::path folder = to / repo.folderName;
    CacheFolderLock lock(folder, *config.timers, stop);
    logger().info("Downloading " + repo.folderName + " from HuggingFace...");
    auto listing = listingSession(configuration);
    const auto handler = monotonic(progressHandler);
    const std::string revision = ModelRegistry::mapRevision(repo.remotePath, repo.revision);
    std::vector<std::string> patterns;
    for (const auto& name : requiredNames)
        patterns.push_back(repo.subPath ? *repo.subPath + "/" + name + "/" : name + "/");
    if (handler) handler(DownloadProgress{0, DownloadPhase::listing()});
    auto fetch = HFTreeLister::fetch(listing.get(), stop, config);
    auto files = HFTreeLister::listTree(repo.remotePath, revision, repo.subPath.value_or(""),
                                        repoIncludeRule(repo.subPath, patterns), fetch);
    if (repo.subPath) {
        std::set<std::string> listedNames;
        for (const auto& f : files) listedNames.insert(lastComponent(f.path));
        std::set<std::string> missing;
        for (const auto& name : requiredNames) {
            if (name.ends_with(".mlmodelc") || name.ends_with(".mlpackage")) continue;
            if (!listedNames.count(lastComponent(name))) missing.insert(lastComponent(name));
        }
        if (!missing.empty()) {
            auto extra = HFTreeLister::listTree(
                repo.remotePath, revision, "",
                [&missing](const std::string& path, bool isDirectory) {
                    return !isDirectory && missing.count(lastComponent(path)) > 0;
                },
                fetch);
            files.insert(files.end(), extra.begin(), extra.end());
        }
    }
    ModelCache::prepareForDownload(folder, revision);
    logger().info("Found " + std::to_string(files.size()) + " files to download");
    int64_t totalBytes = 0;
    for (const auto& f : files) totalBytes += clamped(f.size);
    int64_t doneBytes = 0;
    const int n = static_cast<int>(files.size());
    for (int i = 0; i < n; ++i) {
        const auto& file = files[static_cast<size_t>(i)];
        std::string local = file.path;
        if (repo.subPath && local.starts_with(*repo.subPath + "/")) local = local.substr(repo.subPath->size() + 1);
        FileDownloader::ByteCallback onBytes;
        if (handler) onBytes = ProgressReporter{handler, 0.5}.liveBytesCallback(doneBytes, totalBytes, i, n);
        // Folders inside the cache are made here, where the cache's bounds are known: a link inside it
        // is refused, links above it are followed.
        ModelCache::createDirectoryRobustly((folder / local).parent_path(), folder);
        auto outcome = FileDownloader::ensure(file, repo.remotePath, folder / local, revision, true, config,
                                              configuration, onBytes, stop);
        if (outcome == FileDownloader::Outcome::createdEmpty) continue;
        doneBytes += clamped(file.size);
        if (outcome == FileDownloader::Outcome::alreadyPresent) continue;
        if ((i + 1) % 10 == 0 || i == n - 1)
            logger().info("Downloaded " + std::to_string(i + 1) + "/" + std::to_string(n) + " files");
        if (handler) {
            double f = totalBytes >= 1 ? std::min(1.0, static_cast<double>(doneBytes) / static_cast<double>(totalBytes))
                                       : std::min(1.0, static_cast<double>(i + 1) / n);
            handler(DownloadProgress{0.5 * f, DownloadPhase::downloading(i + 1, n)});
        }
    }
    ModelCache::verifyModelsPresent(folder, requiredNames);
    logger().info("Downloaded all required models for " + repo.folderName);
}

void download(const HubRepository& repo, const std::string& subdirectory, const fs::path& to,
              const DownloadConfig& config, const DownloadProgressHandler& progressHandler,
              const std::function<bool(const std::string&)>& shouldSkip,
              const std::optional<SessionConfiguration>& configuration, std::stop_token stop) {
    if (offlineMode()) throw DownloadError::networkDisabled("download(" + repo.folderName + "/" + subdirectory + ")");
    CacheFolderLock lock(to, *config.timers, stop);
    auto listing = listingSession(configuration);
    const std::string revision = ModelRegistry::mapRevision(repo.remotePath, repo.revision);
    if (progressHandler) progressHandler(DownloadProgress{0, DownloadPhase::listing()});
    auto files = HFTreeLister::listTree(
        repo.remotePath, revision, subdirectory,
        [&shouldSkip](const std::string& path, bool) { return !shouldSkip || !shouldSkip(path); },
        HFTreeLister::fetch(listing.get(), stop, config));
    ModelCache::prepareForDownload(to / subdirectory, revision);
    logger().info("Found " + std::to_string(files.size()) + " files in " + subdirectory);
    const int n = static_cast<int>(files.size());
    int64_t totalBytes = 0;
    for (const auto& f : files) totalBytes += clamped(f.size);
    if (progressHandler) progressHandler(DownloadProgress{n == 0 ? 1.0 : 0.0, DownloadPhase::downloading(0, n)});
    ConcurrentProgress progress(ProgressReporter{progressHandler, 1.0}, totalBytes, n);

    const int width = std::min(std::max(1, config.maxConcurrentFiles), std::max(1, n));
    std::stop_source group;
    std::stop_callback forward(stop, [&group] { group.request_stop(); });
    std::mutex mutex;
    int next = 0;
    std::exception_ptr firstError;
    auto worker = [&] {
        for (;;) {
            int i;
            {
                std::lock_guard guard(mutex);
                if (firstError || next >= n || group.stop_requested()) return;
                i = next++;
            }
            const auto& file = files[static_cast<size_t>(i)];
            try {
                FileDownloader::ByteCallback onBytes;
                if (file.size > 0) onBytes = progress.liveBytesCallback(i);
                auto outcome = FileDownloader::ensure(file, repo.remotePath, to / file.path, revision, false, config,
                                                      configuration, onBytes, group.get_token());
                int c = progress.fileCompleted(i, file.size);
                if (outcome != FileDownloader::Outcome::alreadyPresent && (c % 5 == 0 || c == n))
                    logger().info("Downloaded " + std::to_string(c) + "/" + std::to_string(n) + " " + subdirectory +
                                  " files");
            } catch (...) {
                std::lock_guard guard(mutex);
                if (!firstError) firstError = std::current_exception();
                group.request_stop();
                return;
            }
        }
    };
    {
        std::vector<std::jthread> workers;
        for (int w = 0; w < width; ++w) workers.emplace_back(worker);
    }
    if (firstError) std::rethrow_exception(firstError);
    if (stop.stop_requested() && next < n) throw platform::CancellationError();
    logger().info("Downloaded " + subdirectory + " from " + repo.folderName);
}

platform::HttpResponse fetchWithAuth(const std::string& url, std::stop_token stop, const DownloadConfig& config) {
    if (offlineMode()) throw DownloadError::networkDisabled("fetchWithAuth(" + url + ")");
    platform::HttpRequest request;
    request.url = url;
    request.timeout = std::chrono::seconds(1800);
    HFClient::authorize(request);
    return FileDownloader::fetchBounded(HFClient::session(), request, url, config, stop);
}

std::string fetchFile(const std::string& url, const std::string& description, int maxAttempts, double minBackoff,
                      std::stop_token stop, const DownloadConfig& config) {
    if (offlineMode()) throw DownloadError::networkDisabled("fetchFile(" + description + ")");
    platform::HttpRequest request;
    request.url = url;
    request.timeout = std::chrono::seconds(1800);
    HFClient::authorize(request);
    return FileDownloader::fetchData(request, description, maxAttempts, minBackoff, std::nullopt, stop, config);
}

void clearCache(const HubRepository& repo, const fs::path& directory) {
    const fs::path folder = directory / repo.folderName;
    try {
        CacheFolderLock lock(folder, *DownloadConfig::standard().timers);
        std::error_code ec;
        fs::remove_all(folder, ec);
    } catch (const std::exception&) {
        // Clearing never fails towards the caller.
    }
}

void clearAllCaches() {
    std::error_code ec;
    fs::remove_all(MLModelConfigurationUtils::defaultModelsDirectory(), ec);
    fs::remove_all(platform::folders::home() / ".cache" / "duzudadeve", ec);
    logger().info("All model caches cleared");
}

}  // namespace DuzudAdeve::ModelHub
